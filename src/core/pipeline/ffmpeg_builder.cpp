/*
 * Builds FFmpeg's argument list step by step, each step adding to one shared vector that is joined
 * to the base command only at the end. FFmpeg applies options to the next file named, so the order
 * of calls matters: the Y4M input first, then the user's parameters, the preview split, the job's
 * output and last the preview output. The split labels its branches [main] and [preview], and the
 * two outputs map them by those names.
 */
#include "core/pipeline/ffmpeg_builder.h"
#include "base/runtime/log_facility.h"
#include "base/text/ascii.h"

#include "core/media_output/container_video_options.h"
#include "core/pipeline/ffmpeg_params_sanitizer.h"
#include "core/pipeline/media_tools.h"

#include <cctype>

namespace tavro::pipeline {

namespace {

// The quotes keep the comma inside min() from ending the filter. min() with iw means a small
// picture is not enlarged, and h=-2 keeps the proportions with an even height: 3840x2160 becomes
// 1280x720 in the default case, while 640x360 stays as it is.
const char* scale_text(PreviewQuality q) {
  switch (q) {
    case PreviewQuality::Performance: return "scale=w='min(960,iw)':h=-2:flags=fast_bilinear[preview]";
    case PreviewQuality::Quality: return "scale=w='min(1920,iw)':h=-2:flags=lanczos[preview]";
    default: return "scale=w='min(1280,iw)':h=-2:flags=bicubic[preview]";
  }
}

// On FFmpeg's MJPEG scale a lower number means a better and larger picture.
const char* jpeg_quality(PreviewQuality q) {
  switch (q) {
    case PreviewQuality::Performance: return "24";
    case PreviewQuality::Quality: return "6";
    default: return "14";
  }
}

}  // namespace

std::string preview_split_graph(PreviewQuality quality, HdrPreviewMode hdr,
                                const std::optional<std::string>& user_video_chain) {
  // Both forms end in an open [preview_raw] input, so the filters appended below attach to the
  // preview branch and leave the main picture untouched.
  std::string graph = user_video_chain
                          ? "[0:v]split=2[main_src][preview_raw];[main_src]" + *user_video_chain + "[main];[preview_raw]"
                          : std::string("[0:v]split=2[main][preview_raw];[preview_raw]");
  // Tone mapping comes before the scaler, and its trailing comma chains the two.
  if (hdr != HdrPreviewMode::Off) graph += "tonemap=hable,";
  graph += scale_text(quality);
  return graph;
}

bool wants_fragmented_mp4(const std::filesystem::path& output) {
  std::string name = output.filename().string();
  auto dot = name.rfind('.');
  // A name whose only dot comes first, such as ".mp4", is a hidden file without an extension.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = text::ascii_lower(name.substr(dot + 1));
  return ext == "mp4" || ext == "mov" || ext == "m4v";
}

FfmpegBuilder::FfmpegBuilder(process::ChildCommand base) : base_(std::move(base)) {
  base_.no_window();
  // "-y" overwrites an existing output without asking; standard input carries the video, so a
  // question could not be answered there.
  args_ = {"-y", "-hide_banner"};
}

FfmpegBuilder& FfmpegBuilder::y4m_stdin_input() {
  args_.insert(args_.end(), {"-f", "yuv4mpegpipe", "-i", "pipe:"});
  return *this;
}

FfmpegBuilder& FfmpegBuilder::sanitize_user_ffmpeg_params(std::string_view text) {
  SanitizedParams p = sanitize_ffmpeg_params(text);
  for (const auto& line : p.dropped) runtime::error_line("app_lib::core::pipeline", spdlog::level::warn, line);
  dropped_.insert(dropped_.end(), p.dropped.begin(), p.dropped.end());
  args_.insert(args_.end(), p.args.begin(), p.args.end());
  return *this;
}

FfmpegBuilder& FfmpegBuilder::add_metadata_comment(const std::string& comment) {
  args_.insert(args_.end(), {"-metadata", "comment=" + comment});
  return *this;
}

// Rewrites the arguments gathered so far, so the user's parameters must already be in the list,
// and the job's output must not be, because "-map [main]" has to stand before it.
FfmpegBuilder& FfmpegBuilder::add_preview_split(PreviewQuality quality, HdrPreviewMode hdr) {
  // Take the user's video filter options out; the last chain given wins, as in FFmpeg.
  std::optional<std::string> chain;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args_.size(); ++i) {
    if (i + 1 < args_.size() && is_video_filter_option(args_[i])) {
      // A later chain replaces an earlier one: "-vf a -crf 18 -vf b" leaves "-crf 18" in the list
      // and "b" as the chain. The extra step of the index skips the chain's text.
      chain = args_[i + 1];
      ++i;
      continue;
    }
    rest.push_back(args_[i]);
  }
  args_ = std::move(rest);
  args_.insert(args_.end(), {"-filter_complex", preview_split_graph(quality, hdr, chain), "-map", "[main]"});
  return *this;
}

FfmpegBuilder& FfmpegBuilder::append_output(const std::filesystem::path& output) {
  // These go in after the user's parameters and before the path, so that they apply to this
  // output.
  const std::vector<std::string> video = media_output::container_video_options(output);
  args_.insert(args_.end(), video.begin(), video.end());
  // Each frame is its own fragment, handed to the file at once: a run that is killed keeps every
  // frame it encoded instead of losing the output buffer's last 32 KiB (with small frames, all of them).
  if (wants_fragmented_mp4(output))
    args_.insert(args_.end(), {"-movflags", kFragmentedMp4Flags, "-flush_packets", "1"});
  args_.push_back(ffmpeg_file_arg(output));
  return *this;
}

// Adds a second output to the same command. It needs the [preview] label that add_preview_split()
// creates, and "-" sends the frames to standard output.
FfmpegBuilder& FfmpegBuilder::add_preview_output(PreviewQuality quality) {
  args_.insert(args_.end(),
               {"-map", "[preview]", "-f", "mjpeg", "-q:v", jpeg_quality(quality), "-pix_fmt", "yuvj420p", "-"});
  return *this;
}

std::string FfmpegBuilder::command_text() const {
  std::string text = "\"" + base_.program() + "\"";
  for (const auto& a : base_.arguments()) text += " \"" + a + "\"";
  for (const auto& a : args_) text += " \"" + a + "\"";
  return text;
}

process::ChildCommand FfmpegBuilder::command() const {
  // Works on a copy, so the builder can be asked again without the arguments piling up in the base
  // command.
  process::ChildCommand c = base_;
  c.args(args_);
  return c;
}

}  // namespace tavro::pipeline

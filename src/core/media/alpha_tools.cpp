/*
 * Asks ffprobe about the first video stream and builds FFmpeg runs that split or join an alpha
 * plane. Detection and extraction share one probe but treat its failure differently: detection
 * reports an ffprobe that cannot start, while extraction carries on with an empty answer. Both
 * writing functions check the output against their inputs before any child is prepared, then hand
 * the finished command to run_into_place.
 */
#include "core/media/alpha_tools.h"
#include "base/text/ascii.h"
#include "base/text/utf8.h"

#include "core/media/ffprobe_document.h"
#include "core/media/media_tools.h"
#include "base/text/text_forms.h"
#include "core/media/tool_runs.h"
#include "platform/process/process_error.h"
#include "core/media/media_error.h"

#include <cctype>

namespace tavro::media {

namespace {

// Runs the probe; a child that cannot be started throws ProcessError, anything else about the
// file reads as "no alpha".
AlphaProbe probe_alpha(const MediaHost* app, const std::string& input_path) {
  process::ChildCommand cmd = ffprobe_command(app);
  cmd.args({"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_type,codec_name,pix_fmt:stream_tags",
            "-of", "json", media_file_arg(input_path)});
  // Outside the try block on purpose, so a ProcessError reaches the caller. The exit status is not
  // consulted: output that does not parse leaves the probe at its defaults, which read as no
  // alpha.
  auto out = process::run_to_completion(cmd);
  AlphaProbe probe;
  try {
    // Only stream entries were requested, so the document has no format section; passing false
    // makes the reader accept that.
    auto doc = parse_ffprobe_output(text::lossy_utf8(out.out), false);
    if (const FfprobeStream* video = first_stream(doc, "video")) {
      probe.codec_name = video->codec_name;
      probe.pix_fmt = text::trim(video->pix_fmt.value_or(""));
      for (const auto& [key, value] : video->tags) {
        if (text::ascii_lower(key) == "alpha_mode" && text::trim(value) == "1") probe.alpha_mode = true;
      }
    }
  } catch (const std::exception&) {
  }
  return probe;
}

}  // namespace

bool pixel_format_has_alpha(std::string_view f) {
  // Matched anywhere in the name, so depth and byte-order suffixes do not matter: "yuva420p10le"
  // matches through "yuva", while "yuv420p" matches nothing. The short "ya" counts only as a
  // prefix, as in "ya8".
  for (std::string_view family : {"rgba", "bgra", "argb", "abgr", "yuva", "gbrap", "ayuv"})
    if (f.find(family) != std::string_view::npos) return true;
  return f.substr(0, 2) == "ya" || f == "pal8";
}

bool detect_alpha_channel(const MediaHost* app, const std::string& input_path) {
  try {
    return probe_alpha(app, input_path).has_alpha();
  } catch (const process::ProcessError& e) {
    throw MediaError(std::string("ffprobe failed: ") + e.what());
  }
}

std::string extract_alpha_channel(const MediaHost* app, const std::string& input_path,
                                  const std::string& output_path) {
  const std::string prefix = "Alpha extraction failed: ";
  // Must come before the run, because -y lets FFmpeg overwrite an existing file without asking.
  refuse_output_over_inputs(output_path, {input_path}, prefix);
  send_log(app, "[tavro] Extracting alpha channel...");
  AlphaProbe probe;
  try {
    probe = probe_alpha(app, input_path);
  } catch (const process::ProcessError&) {
    // Without a probe FFmpeg's own decoder choice stands.
  }
  process::ChildCommand cmd = ffmpeg_command(app);
  // Option order matters from here: a -c:v placed before -i picks the decoder, the later one picks
  // the encoder.
  cmd.arg("-y");
  // FFmpeg's native VP8/VP9 decoders drop the alpha plane; the libvpx decoders keep it.
  if (probe.alpha_mode && probe.codec_name == "vp9") cmd.args({"-c:v", "libvpx-vp9"});
  if (probe.alpha_mode && probe.codec_name == "vp8") cmd.args({"-c:v", "libvpx"});
  cmd.args({"-i", media_file_arg(input_path), "-vf", "alphaextract", "-c:v", "libx264", "-preset", "medium", "-crf",
            "18", "-pix_fmt", "yuv420p"});
  run_into_place(app, cmd, output_path, prefix);
  return output_path;
}

std::string merge_alpha_channel(const MediaHost* app, const std::string& rgb_path, const std::string& alpha_path,
                                const std::string& output_path) {
  refuse_output_over_inputs(output_path, {rgb_path, alpha_path}, "Alpha merge failed: ");
  send_log(app, "[tavro] Merging alpha channel...");
  process::ChildCommand cmd = ffmpeg_command(app);
  // Input order is fixed by the filter: [0:v] supplies colour and [1:v] the alpha. The yuva420p
  // format keeps the merged plane in the encode, and a zero bitrate makes -crf a pure quality
  // target.
  cmd.args({"-y", "-i", media_file_arg(rgb_path), "-i", media_file_arg(alpha_path), "-filter_complex",
            "[0:v][1:v]alphamerge", "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-crf", "18", "-b:v", "0"});
  run_into_place(app, cmd, output_path, "Alpha merge failed: ");
  return output_path;
}

}  // namespace tavro::media

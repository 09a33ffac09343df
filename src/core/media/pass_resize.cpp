/*
 * Encodes a smaller copy of a video into a temporary file, adds the source's sound to it and only
 * then puts it at the requested path. The order matters: the encode must have succeeded before the
 * sound goes in, and the file is put in place only once its sound has been handled. Errors from
 * running FFmpeg, re-muxing and placing the output are rethrown as MediaError with their cause.
 */
#include "core/media/pass_resize.h"

#include "core/media/partial_output_place.h"
#include "base/text/ascii.h"
#include "core/media/app_media_tools.h"
#include "core/media/media_tools.h"
#include "core/media/tool_runs.h"
#include "core/media/media_error.h"
#include "core/media_output/container_video_options.h"
#include "core/media_output/finished_output.h"
#include "core/pipeline/audio_remux.h"
#include "core/pipeline/pipeline_error.h"
#include "platform/process/process_error.h"

#include <filesystem>

namespace tavro::media {

// The factor min(1, edge / longest side) never exceeds 1, and halving, truncating and doubling
// makes both sides even, which 4:2:0 H.264 needs. With edge 960, 1920x1080 has factor 0.5 and
// gives 960x540; 641x480 keeps factor 1 but still becomes 640x480.
std::string pass_resize_filter(std::uint32_t longest_edge_px) {
  const std::string e = std::to_string(longest_edge_px);
  return "scale=w='trunc(iw*min(1," + e + "/max(iw\\,ih))/2)*2':h='trunc(ih*min(1," + e +
         "/max(iw\\,ih))/2)*2':flags=lanczos";
}

// The extension is lowercased first, so ".WEBM" gets VP9 too. There "-b:v 0" is needed to make
// "-crf 18" a pure quality target instead of one capped by a bitrate.
std::vector<std::string> pass_resize_video_args(const std::filesystem::path& output) {
  std::vector<std::string> args;
  if (text::ascii_lower(output.extension().string()) == ".webm")
    args = {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-crf", "18", "-b:v", "0"};
  else
    args = {"-c:v", "libx264", "-preset", "medium", "-pix_fmt", "yuv420p", "-crf", "18"};
  for (std::string& option : media_output::container_video_options(output)) args.push_back(std::move(option));
  return args;
}

// An empty optional equals neither literal and so falls through to Copy; "Discard" does too,
// because case counts.
types::AudioMode pass_resize_audio_mode(const std::optional<std::string>& audio_mode) {
  if (audio_mode == "discard") return types::AudioMode::Discard;
  if (audio_mode == "transcode") return types::AudioMode::Transcode;
  return types::AudioMode::Copy;
}

std::string run_pass_resize(const MediaHost* app, const std::string& input_file, const std::string& output_path,
                            std::uint32_t longest_edge_px, const std::optional<std::string>& audio_mode) {
  if (longest_edge_px < 64) throw MediaError("longest_edge_px must be at least 64");
  std::error_code ec;
  if (!std::filesystem::exists(input_file, ec)) throw MediaError("Input file not found");
  refuse_output_over_inputs(output_path, {input_file}, "Pass resize failed: ");
  send_log(app, "[tavro] Pass resize: longest edge -> " + std::to_string(longest_edge_px) + " px (" + input_file +
                    " -> " + output_path + ")");
  // Video alone: sound written in the same pass would start the file early in a container that
  // cannot mark an encoder's priming (AVI gains frames at a constant rate), and WebM needs Opus.
  process::ChildCommand cmd = ffmpeg_command(app);
  cmd.args({"-y", "-i", media_file_arg(input_file), "-vf", pass_resize_filter(longest_edge_px)});
  cmd.args(pass_resize_video_args(output_path));
  cmd.args({"-an", "-sn", "-dn"});
  // FFmpeg writes here and not to output_path, so a file already there survives a failed encode or
  // re-mux.
  const media_output::TemporaryOutput temporary(output_path, partial_output_place(app));
  cmd.arg(media_file_arg(temporary.path().string()));
  process::ChildOutput out;
  try {
    out = process::run_to_completion(cmd);
  } catch (const process::ProcessError& e) {
    throw MediaError(std::string("Pass resize failed to spawn ffmpeg: ") + e.what());
  }
  if (!out.status.success()) throw MediaError("Pass resize failed: " + failure_detail(out));
  // A zero exit status is not enough: FFmpeg's messages are also searched for a write error before
  // the sound is added.
  if (auto cause = media_output::ffmpeg_write_error(out.err)) throw MediaError("Pass resize failed: " + *cause);
  bool read_back = false;
  try {
    read_back = pipeline::mux_source_audio(AppMediaTools(app), temporary.path(), input_file,
                                           pass_resize_audio_mode(audio_mode), std::nullopt, std::nullopt,
                                           [app](const std::string& line) { send_log(app, line); });
  } catch (const pipeline::PipelineError& e) {
    throw MediaError(std::string("Pass resize failed: ") + e.what());
  }
  try {
    // When the re-mux reports that it has read the file back, no ffprobe command is prepared;
    // otherwise one is handed over with the file.
    if (read_back)
      media_output::put_read_back_output_in_place(out.err, temporary.path(), output_path);
    else
      media_output::put_ffmpeg_output_in_place(ffprobe_command(app), out.err, temporary.path(), output_path, {});
  } catch (const media_output::OutputCheckError& e) {
    throw MediaError(std::string("Pass resize failed: ") + e.what());
  }
  return output_path;
}

}  // namespace tavro::media

/*
 * Both operations follow one path: refuse an output that is also the input, ask ffprobe about the
 * source, then either copy the source or have ffmpeg write a new file through run_into_place. The
 * probe decides only whether the ffmpeg run can be skipped. When it gives no answer, ffmpeg runs.
 * Each operation builds its failure prefix once and passes it to the refusal, the copy and the
 * ffmpeg run.
 */
#include "core/media/fps_and_loop.h"

#include "platform/atomic_file.h"
#include "core/media/duration_probe.h"
#include "core/media/ffprobe_document.h"
#include "core/media/media_tools.h"
#include "base/text/text_forms.h"
#include "core/media/tool_runs.h"
#include "platform/process/run_to_completion.h"
#include "core/media/media_error.h"

#include <filesystem>

namespace tavro::media {

namespace fs = std::filesystem;

namespace {

// The first video stream's average frame rate (the real rate of variable-rate sources), else its
// base rate; nothing when neither is known.
std::optional<double> source_frame_rate(const MediaHost* app, const std::string& path) {
  process::ChildCommand cmd = ffprobe_command(app);
  cmd.args({"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_type,avg_frame_rate,r_frame_rate",
            "-of", "json", media_file_arg(path)});
  try {
    auto out = process::run_to_completion(cmd);
    if (!out.status.success()) return std::nullopt;
    auto doc = parse_ffprobe_output(out.out, false);
    const FfprobeStream* video = first_stream(doc, "video");
    if (!video) return std::nullopt;
    // A rate that does not parse or is not above zero is passed over, so an average of "0/0" still
    // lets the base rate answer.
    for (const auto& rate : {video->avg_frame_rate, video->r_frame_rate})
      if (auto r = parse_rate(rate); r && *r > 0) return r;
  } catch (const std::exception&) {
  }
  // A failed ffprobe start, unreadable JSON and a stream without a usable rate end alike, and the
  // caller then converts the source instead of failing.
  return std::nullopt;
}

void copy_unchanged(const std::string& input, const std::string& output, const std::string& prefix) {
  // Both checks stand before the copy and outside the try block, so what they throw leaves the
  // output untouched and does not get the prefix here.
  require_regular_or_missing(input);
  require_regular_or_missing(output);
  // Beside the target first: a copy cut short (a full disk) leaves an earlier output whole.
  try {
    platform::copy_file_atomically(input, output);
  } catch (const platform::FileStepError& e) {
    throw MediaError(prefix + e.cause());
  }
}

}  // namespace

std::string cap_output_fps(const MediaHost* app, const std::string& input_path, const std::string& output_path,
                           std::uint32_t max_fps) {
  const std::string prefix = "FPS cap failed: ";
  refuse_output_over_inputs(output_path, {input_path}, prefix);
  send_log(app, "[tavro] Capping output FPS to " + std::to_string(max_fps) + "...");
  // The small allowance keeps rounding from pushing a rate equal to the cap over it. With a cap of
  // 30, a source at 30000/1001 (about 29.97) is copied and one at 50 is converted.
  if (auto rate = source_frame_rate(app, input_path); rate && *rate <= static_cast<double>(max_fps) + 1e-6) {
    send_log(app, "[tavro] Source runs at " + text::fixed_decimals(*rate, 2) + " fps, within the cap; kept unchanged");
    copy_unchanged(input_path, output_path, prefix);
    return output_path;
  }
  process::ChildCommand cmd = ffmpeg_command(app);
  // The fps filter forces the video to be encoded again, while the audio packets are copied as
  // they are.
  cmd.args({"-y", "-i", media_file_arg(input_path), "-vf", "fps=" + std::to_string(max_fps), "-c:a", "copy"});
  run_into_place(app, cmd, output_path, prefix);
  return output_path;
}

std::string loop_to_duration(const MediaHost* app, const std::string& input_path, const std::string& output_path,
                             double min_duration_secs) {
  const std::string prefix = "Loop to duration failed: ";
  refuse_output_over_inputs(output_path, {input_path}, prefix);
  const std::string secs = text::shortest_decimal(min_duration_secs);
  send_log(app, "[tavro] Looping output to " + secs + "s minimum...");
  auto duration = probe_format_duration(app, input_path, false);
  // The stream is asked only when the container names no duration. If neither does, the loop below
  // runs, and -t still bounds its length.
  if (!duration) duration = probe_stream_duration(app, input_path, false);
  if (duration && *duration >= min_duration_secs) {
    send_log(app, "[tavro] Output already lasts " + text::fixed_decimals(*duration, 3) + "s; kept unchanged");
    copy_unchanged(input_path, output_path, prefix);
    return output_path;
  }
  process::ChildCommand cmd = ffmpeg_command(app);
  // -stream_loop counts repeats after the first pass and, as an input option, must stand before
  // -i. A 4 second clip with a minimum of 10 plays twice and is cut during its third pass. The
  // streams are copied, so the cut falls on a packet, not on an exact time.
  cmd.args({"-y", "-stream_loop", "999", "-i", media_file_arg(input_path), "-t", secs, "-c", "copy"});
  run_into_place(app, cmd, output_path, prefix);
  return output_path;
}

}  // namespace tavro::media

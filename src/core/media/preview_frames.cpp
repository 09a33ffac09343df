#include "core/media/preview_frames.h"

#include "core/media/duration_probe.h"
#include "core/media/media_tools.h"
#include "core/media/preview_effect_filters.h"
#include "core/media/preview_folder.h"
#include "base/text/text_forms.h"
#include "platform/secure_random.h"
#include "core/media/tool_runs.h"
#include "core/media/media_error.h"
#include "core/pipeline/decoded_still.h"

#include <cmath>
#include <filesystem>
#include <optional>

namespace tavro::media {

namespace fs = std::filesystem;

namespace {


void check_input_and_time(const std::string& input_path, double timestamp) {
  std::error_code ec;
  if (!fs::exists(input_path, ec)) throw MediaError("Input video not found");
  if (!std::isfinite(timestamp) || timestamp < 0) throw MediaError("Invalid timestamp");
}

std::optional<double> media_duration(const MediaHost* app, const std::string& path) {
  if (auto d = probe_format_duration(app, path, false)) return d;
  return probe_stream_duration(app, path, false);
}

// How FFmpeg seeks to the still's time: in two steps (a fast input seek 0.6 s early, then an
// exact output seek), or, in an MP4 whose index is known good, one exact input seek. The latter
// decodes from the key frame before the time with one decoder thread (threads only add frames
// decoded ahead for a single still) and logs errors only.
enum class Seek { TwoStep, Indexed };

std::vector<std::string> seek_and_input(Seek how, double timestamp, const std::string& input_path) {
  if (how == Seek::Indexed)
    return {"-v", "error", "-threads", "1", "-ss", text::fixed_decimals(timestamp, 3), "-i", media_file_arg(input_path)};
  SeekSplit seek = split_seek(timestamp);
  return {"-ss", seek.input, "-i", media_file_arg(input_path), "-ss", seek.output};
}

// Takes one frame at `timestamp` into `output`; with nothing written, a time within the video's
// duration takes the last frame instead, a time past it fails.
std::string extract_still(const MediaHost* app, const std::string& input_path, double timestamp, Seek how,
                          const std::optional<std::string>& filters, const std::string& output,
                          const std::string& prefix) {
  process::ChildCommand cmd = ffmpeg_command(app).time_limit(kStillTimeLimit);
  cmd.arg("-y");
  cmd.args(seek_and_input(how, timestamp, input_path));
  cmd.args({"-an", "-sn", "-dn", "-frames:v", "1"});
  if (filters) cmd.args({"-vf", *filters});
  cmd.args({"-q:v", "2", media_file_arg(output)});
  run_or_fail(cmd, prefix);
  if (wrote_file(output)) return output;

  const std::string at = text::fixed_decimals(timestamp, 3) + "s";
  auto duration = media_duration(app, input_path);
  if (!duration) throw MediaError(prefix + "FFmpeg wrote no frame at " + at);
  if (timestamp > *duration + 1e-6)
    throw MediaError(prefix + "no frame at " + at + ": the video ends at " + text::fixed_decimals(*duration, 3) + "s");
  // Between the last frame and the end of the video: the last frame is the frame shown there.
  process::ChildCommand last = ffmpeg_command(app).time_limit(kStillTimeLimit);
  last.args({"-y", "-sseof", "-1", "-i", media_file_arg(input_path), "-an", "-sn", "-dn"});
  if (filters) last.args({"-vf", *filters});
  last.args({"-update", "1", "-q:v", "2", media_file_arg(output)});
  run_or_fail(last, prefix);
  if (wrote_file(output)) return output;
  throw MediaError(prefix + "FFmpeg wrote no frame at " + at);
}

}  // namespace

SeekSplit split_seek(double timestamp) {
  double input = timestamp > 0.6 ? timestamp - 0.6 : 0.0;
  double output = std::max(timestamp - input, 0.0) + 0.0;  // + 0.0 turns -0 into 0
  return SeekSplit{text::fixed_decimals(input, 3), text::fixed_decimals(output, 3)};
}

namespace {

// A still of `input_path` at `timestamp` in a new file `<name>_<uuid>.jpg` of the preview frames folder.
std::string still_in_frames_dir(const MediaHost* app, const std::string& input_path, double timestamp, Seek seek,
                                const std::optional<std::string>& filters, const std::string& name,
                                const std::string& prefix) {
  check_input_and_time(input_path, timestamp);
  const fs::path dir = ensure_preview_frames_dir();
  const std::string output = (dir / (name + "_" + platform::new_uuid_v4() + ".jpg")).string();
  return extract_still(app, input_path, timestamp, seek, filters, output, prefix);
}

}  // namespace

std::string extract_preview_frame(const MediaHost* app, const std::string& input_path, double timestamp) {
  return still_in_frames_dir(app, input_path, timestamp, Seek::TwoStep, std::nullopt, "frame",
                             "Preview frame extraction failed: ");
}

std::string extract_rendered_clip_still(const MediaHost* app, const std::string& clip_path, double timestamp) {
  check_input_and_time(clip_path, timestamp);
  const std::string output = (ensure_preview_frames_dir() / ("frame_" + platform::new_uuid_v4() + ".jpg")).string();
  // Decoded in this process when it can be: the same picture without starting FFmpeg.
  if (pipeline::write_decoded_still(clip_path, timestamp, output)) return output;
  return extract_still(app, clip_path, timestamp, Seek::Indexed, std::nullopt, output, "Preview frame extraction failed: ");
}

std::string extract_processed_preview_frame(const MediaHost* app, const std::string& input_path,
                                            double timestamp, const std::vector<types::PreviewEffectStep>& effects) {
  return still_in_frames_dir(app, input_path, timestamp, Seek::TwoStep, build_preview_effect_filters(effects),
                             "processed_frame", "Processed preview extraction failed: ");
}

std::string extract_preview_clip(const MediaHost* app, const std::string& input_path, double timestamp,
                                 double window_seconds) {
  check_input_and_time(input_path, timestamp);
  if (!std::isfinite(window_seconds) || !(window_seconds > 0)) throw MediaError("Invalid preview window");
  fs::path dir = ensure_preview_frames_dir();
  std::string output = (dir / ("clip_" + platform::new_uuid_v4() + ".mp4")).string();
  const double half = window_seconds / 2;
  const double start = half < timestamp ? timestamp - half : 0.0;
  const std::string prefix = "Preview clip extraction failed: ";

  process::ChildCommand cmd = ffmpeg_command(app).time_limit(kStillTimeLimit);
  cmd.args({"-y", "-ss", text::fixed_decimals(start, 3), "-i", media_file_arg(input_path), "-t",
            text::fixed_decimals(window_seconds, 3), "-an", "-sn", "-dn", "-c:v", "libx264", "-preset", "ultrafast", "-crf",
            "24", "-pix_fmt", "yuv420p", media_file_arg(output)});
  run_or_fail(cmd, prefix);

  // FFmpeg answers success with an empty container when the start lies past the end.
  process::ChildCommand count = ffprobe_command(app);
  count.args({"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets",
              "-of", "csv=p=0", media_file_arg(output)});
  std::optional<unsigned long long> packets;
  try {
    auto out = process::run_to_completion(count);
    if (out.status.success()) packets = text::parse_u64(text::trim(out.out));
  } catch (const std::exception&) {
  }
  if (!packets || *packets == 0) {
    std::error_code ec;
    fs::remove(output, ec);
    throw MediaError(prefix + "the clip holds no video frame (start " + text::fixed_decimals(start, 3) +
                       "s lies past the end of the video)");
  }
  return output;
}

}  // namespace tavro::media

#include "core/pipeline/audio_remux.h"

#include "core/media_output/finished_output.h"
#include "core/pipeline/carried_streams.h"
#include "core/pipeline/media_streams.h"
#include "core/pipeline/pipeline_error.h"
#include "base/runtime/log_facility.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

#include <system_error>

namespace tavro::pipeline {

namespace fs = std::filesystem;

bool source_has_audio(const MediaTools& tools, const fs::path& source) {
  if (auto kinds = read_stream_kinds(source)) return kinds->audio;
  process::ChildCommand probe = tools.ffprobe_command();
  probe.args({"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
              ffmpeg_file_arg(source)});
  try {
    process::ChildOutput out = process::run_to_completion(std::move(probe));
    return out.out.find_first_not_of(" \t\r\n") != std::string::npos;
  } catch (const process::ProcessError&) {
    return false;
  }
}

fs::path muxed_temp_path(const fs::path& output) {
  fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
  std::string name = output.filename().string();
  std::string stem = name, ext;
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) stem = name.substr(0, dot), ext = name.substr(dot + 1);
  if (stem.empty()) stem = "output";
  return folder / (ext.empty() ? stem + "_muxed_tmp" : stem + "_muxed_tmp." + ext);
}

namespace {

// Runs one re-mux into the temporary file and puts it in place of the output.
void run_mux(const MediaTools& tools, process::ChildCommand mux, const fs::path& temp, const fs::path& output,
             bool audio) {
  process::ChildOutput result;
  try {
    result = process::run_to_completion(std::move(mux));
  } catch (const process::ProcessError& e) {
    throw PipelineError(std::string("Audio mux failed to spawn: ") + e.what());
  }
  std::error_code ec;
  if (!result.status.success()) {
    log_target("app_lib::core::pipeline")->warn("Audio mux FFmpeg {}: {}", result.status.describe(), result.err);
    fs::remove(temp, ec);
    throw PipelineError("Audio mux FFmpeg failed");
  }
  // FFmpeg exits with 0 after a failed trailer (a full disk): only a sound file replaces the output.
  try {
    media_output::put_ffmpeg_output_in_place(tools.ffprobe_command(), result.err, temp, output,
                                             {.video = true, .audio = audio});
  } catch (const media_output::OutputCheckError& e) {
    if (e.rename_failed()) throw PipelineError(std::string("Failed to replace output with muxed file: ") + e.what());
    throw PipelineError(std::string("Audio mux FFmpeg failed: ") + e.what());
  }
}

process::ChildCommand mux_command(const MediaTools& tools, const fs::path& output, const fs::path& source) {
  process::ChildCommand mux = tools.ffmpeg_command();
  mux.args({"-y", "-hide_banner", "-i", ffmpeg_file_arg(output), "-i", ffmpeg_file_arg(source)});
  return mux;
}

// The output and temporary file keep every stream's own start: in a container without edit
// lists, moving the audio's encoder delay to zero would start the video late.
void keep_stream_starts(process::ChildCommand& mux, const fs::path& output) {
  if (container_keeps_negative_times(output)) mux.args({"-avoid_negative_ts", "disabled"});
}

}  // namespace

void mux_source_audio(const MediaTools& tools, const fs::path& output, const fs::path& source,
                      types::AudioMode mode, const std::optional<std::string>& comment, std::optional<bool> source_audio,
                      const std::function<void(const std::string&)>& log) {
  const auto kinds = read_stream_kinds(source);
  const bool may_have_subtitles = !kinds || kinds->subtitle;
  if (mode != types::AudioMode::Discard && !source_audio) source_audio = source_has_audio(tools, source);
  const bool audio = mode != types::AudioMode::Discard && *source_audio;
  if (!audio && !may_have_subtitles) return;
  const fs::path temp = muxed_temp_path(output);

  // Sound first, every stream in source order, cut to the shorter of video and sound.
  if (audio) {
    process::ChildCommand mux = mux_command(tools, output, source);
    mux.args({"-map", "0:v:0", "-map", "1:a", "-c:v", "copy", "-c:a"});
    if (mode == types::AudioMode::Transcode)
      mux.args({"aac", "-b:a", "192k"});
    else
      mux.arg("copy");
    mux.args({"-disposition:a", "0", "-disposition:a:0", "default", "-shortest"});
    keep_stream_starts(mux, output);
    if (comment) mux.args({"-metadata", "comment=" + *comment});
    mux.arg(ffmpeg_file_arg(temp));
    run_mux(tools, std::move(mux), temp, output, true);
  }
  if (!may_have_subtitles) return;

  // Subtitles afterwards and without -shortest: a subtitle track ends with its last line and would
  // cut the video there.
  const auto streams = probe_source_streams(tools, source);
  if (!streams) return;
  const CarriedStreams carried = plan_carried_streams(*streams, output, mode);
  if (!carried.left_out.empty() && log) {
    std::string line = "[tavro] Not carried into " + output.filename().string() + " (its container cannot hold them): ";
    for (std::size_t i = 0; i < carried.left_out.size(); ++i) line += (i ? ", " : "") + carried.left_out[i];
    log(line);
  }
  if (carried.subtitles.empty()) return;
  process::ChildCommand mux = mux_command(tools, output, source);
  mux.args({"-map", "0"});
  for (int index : carried.subtitles) mux.args({"-map", "1:" + std::to_string(index)});
  mux.args({"-c", "copy"});
  for (std::size_t i = 0; i < carried.subtitles.size(); ++i)
    if (carried.subtitle_converted[i]) mux.args({"-c:s:" + std::to_string(i), carried.text_codec});
  keep_stream_starts(mux, output);
  if (comment) mux.args({"-metadata", "comment=" + *comment});
  mux.arg(ffmpeg_file_arg(temp));
  run_mux(tools, std::move(mux), temp, output, audio);
}

}  // namespace tavro::pipeline

#include "core/pipeline/audio_remux.h"

#include "core/media_output/finished_output.h"
#include "core/pipeline/pipeline_error.h"
#include "base/runtime/log_facility.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

#include <system_error>

namespace tavro::pipeline {

namespace fs = std::filesystem;

namespace {

bool source_has_audio(const MediaTools& tools, const fs::path& source) {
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

}  // namespace

fs::path muxed_temp_path(const fs::path& output) {
  fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
  std::string name = output.filename().string();
  std::string stem = name, ext;
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) stem = name.substr(0, dot), ext = name.substr(dot + 1);
  if (stem.empty()) stem = "output";
  return folder / (ext.empty() ? stem + "_muxed_tmp" : stem + "_muxed_tmp." + ext);
}

void mux_source_audio(const MediaTools& tools, const fs::path& output, const fs::path& source,
                      types::AudioMode mode, const std::optional<std::string>& comment) {
  if (mode == types::AudioMode::Discard) return;
  if (!source_has_audio(tools, source)) return;

  const fs::path temp = muxed_temp_path(output);
  process::ChildCommand mux = tools.ffmpeg_command();
  mux.args({"-y", "-hide_banner", "-i", ffmpeg_file_arg(output), "-i", ffmpeg_file_arg(source), "-map", "0:v:0",
            "-map", "1:a:0?", "-c:v", "copy", "-c:a"});
  if (mode == types::AudioMode::Transcode)
    mux.args({"aac", "-b:a", "192k"});
  else
    mux.arg("copy");
  mux.arg("-shortest");
  if (comment) mux.args({"-metadata", "comment=" + *comment});
  mux.arg(ffmpeg_file_arg(temp));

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
                                             {.video = true, .audio = true});
  } catch (const media_output::OutputCheckError& e) {
    if (e.rename_failed()) throw PipelineError(std::string("Failed to replace output with muxed file: ") + e.what());
    throw PipelineError(std::string("Audio mux FFmpeg failed: ") + e.what());
  }
}

}  // namespace tavro::pipeline

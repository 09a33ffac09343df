#include "core/pipeline/audio_remux.h"

#include "base/text/text_forms.h"
#include "base/text/utf8.h"
#include "core/media_output/child_failure_lines.h"
#include "core/media_output/finished_output.h"
#include "core/pipeline/carried_streams.h"
#include "core/pipeline/media_streams.h"
#include "core/pipeline/pipeline_error.h"
#include "base/runtime/log_facility.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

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

// `line` with each of `files` (as handed to FFmpeg or as a plain absolute path) shown by its name
// alone: the folders are the user's business, the names tell which file is meant.
std::string named_by_file_name(std::string line, const std::vector<fs::path>& files) {
  std::vector<std::pair<std::string, std::string>> names;
  for (const fs::path& file : files) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    const std::string full = (ec ? file : absolute).lexically_normal().string();
    names.emplace_back("file:" + full, file.filename().string());
    names.emplace_back(full, file.filename().string());
  }
  // Longer first: one file's path may begin with another's ("/v/movie" and "/v/movie_muxed_tmp").
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (const auto& [full, name] : names) {
    if (full.empty() || full == name) continue;
    for (std::size_t at = line.find(full); at != std::string::npos; at = line.find(full, at + name.size()))
      line.replace(at, full.size(), name);
  }
  return line;
}

// The failure of a re-mux child that exited with an error: its failed write (a full disk), else
// FFmpeg's last line that names a cause, else how the child ended. The whole text goes to the log.
std::string failed_text(const process::ChildOutput& result, const std::vector<fs::path>& files) {
  if (auto cause = media_output::ffmpeg_write_error(result.err)) return "Audio mux FFmpeg failed: " + *cause;
  std::string cause = media_output::cause_line(text::lossy_utf8(result.err));
  if (cause.empty()) cause = "FFmpeg " + result.status.describe();
  return "Audio mux FFmpeg failed: " + named_by_file_name(std::move(cause), files);
}

// Runs one re-mux into the temporary file and puts it in place of the output.
void run_mux(const MediaTools& tools, process::ChildCommand mux, const fs::path& temp, const fs::path& output,
             const fs::path& source, bool audio) {
  process::ChildOutput result;
  try {
    result = process::run_to_completion(std::move(mux));
  } catch (const process::ProcessError& e) {
    throw PipelineError(std::string("Audio mux failed to spawn: ") + e.what());
  }
  std::error_code ec;
  if (!result.status.success()) {
    runtime::log_target("app_lib::core::pipeline")->warn("Audio mux FFmpeg {}: {}", result.status.describe(), result.err);
    fs::remove(temp, ec);
    throw PipelineError(failed_text(result, {temp, output, source}));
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

// A file beside the output, removed when this goes.
using ScratchFile = media_output::TemporaryOutput;


fs::path scratch_path(const fs::path& output, const std::string& suffix) {
  fs::path path = muxed_temp_path(output);
  return path.replace_filename(path.stem().string() + suffix);
}

}  // namespace

std::vector<fs::path> remux_work_files(const fs::path& output) {
  return {muxed_temp_path(output), scratch_path(output, "_sound.m4a"), scratch_path(output, "_sound.mka")};
}

namespace {

// Runs an FFmpeg step that writes a scratch file; `files` are the files it reads and writes.
void run_scratch_step(process::ChildCommand command, const std::vector<fs::path>& files) {
  process::ChildOutput result;
  try {
    result = process::run_to_completion(std::move(command));
  } catch (const process::ProcessError& e) {
    throw PipelineError(std::string("Audio mux failed to spawn: ") + e.what());
  }
  if (!result.status.success()) {
    runtime::log_target("app_lib::core::pipeline")->warn("Audio preparation FFmpeg {}: {}", result.status.describe(), result.err);
    throw PipelineError(failed_text(result, files));
  }
  if (auto cause = media_output::ffmpeg_write_error(result.err)) throw PipelineError("Audio mux FFmpeg failed: " + *cause);
}

// The video's first frame is at 0, and every stream must start there. An AAC encoder's priming
// makes the first sound packet start before it: MP4 and MOV mark that with an edit list, but any
// other container would start the file early (a reader that fills a constant rate from the file's
// start adds a frame; AVI moves every stream later). For those the sound is first copied into a
// Matroska scratch file without the packets before 0 (leaving them out of the final mux itself
// would also drop the leading frames of a video whose decoding order starts before 0). Freshly
// encoded sound goes through an MP4 audio file first, so that its own priming is marked and left
// out alike. Answers the scratch file holding the sound; nothing where the source's sound goes in
// as it is.
std::unique_ptr<ScratchFile> sound_starting_at_zero(const MediaTools& tools, const fs::path& output, const fs::path& source,
                                                    types::AudioMode mode) {
  if (container_marks_priming(output)) return nullptr;
  std::unique_ptr<ScratchFile> encoded;
  if (mode == types::AudioMode::Transcode) {
    encoded = std::make_unique<ScratchFile>(ScratchFile::AtPath{}, scratch_path(output, "_sound.m4a"));
    process::ChildCommand encode = tools.ffmpeg_command();
    encode.args({"-y", "-hide_banner", "-i", ffmpeg_file_arg(source), "-map", "0:a", "-c:a", "aac", "-b:a", "192k", "-f",
                 "mp4", ffmpeg_file_arg(encoded->path())});
    run_scratch_step(std::move(encode), {source, encoded->path()});
  }
  auto sound = std::make_unique<ScratchFile>(ScratchFile::AtPath{}, scratch_path(output, "_sound.mka"));
  process::ChildCommand copy = tools.ffmpeg_command();
  copy.args({"-y", "-hide_banner", "-i", ffmpeg_file_arg(encoded ? encoded->path() : source), "-map", "0:a", "-c", "copy",
             "-ss", "0", "-avoid_negative_ts", "disabled", "-f", "matroska", ffmpeg_file_arg(sound->path())});
  run_scratch_step(std::move(copy), {encoded ? encoded->path() : source, sound->path()});
  return sound;
}

// The source's sound encoded as Opus in a Matroska scratch file. Matroska marks the encoder's
// priming as a codec delay, so the first packet starts before 0 and the first decoded sound at 0
// (copied into the output as it is; encoding straight into the output would start the sound early).
std::unique_ptr<ScratchFile> sound_as_opus(const MediaTools& tools, const fs::path& output, const fs::path& source) {
  auto sound = std::make_unique<ScratchFile>(ScratchFile::AtPath{}, scratch_path(output, "_sound.mka"));
  process::ChildCommand encode = tools.ffmpeg_command();
  encode.args({"-y", "-hide_banner", "-i", ffmpeg_file_arg(source), "-map", "0:a", "-c:a", "libopus", "-b:a", "192k",
               "-f", "matroska", ffmpeg_file_arg(sound->path())});
  run_scratch_step(std::move(encode), {source, sound->path()});
  return sound;
}

// Matroska keeps each stream's own start instead of moving every stream to the earliest one.
void keep_stream_starts(process::ChildCommand& mux, const fs::path& output) {
  if (container_keeps_negative_times(output)) mux.args({"-avoid_negative_ts", "disabled"});
}

}  // namespace

bool mux_source_audio(const MediaTools& tools, const fs::path& output, const fs::path& source,
                      types::AudioMode mode, const std::optional<std::string>& comment, std::optional<bool> source_audio,
                      const std::function<void(const std::string&)>& log, std::optional<double> video_seconds) {
  const auto kinds = read_stream_kinds(source);
  const bool may_have_subtitles = !kinds || kinds->subtitle;
  if (mode != types::AudioMode::Discard && !source_audio) source_audio = source_has_audio(tools, source);
  const bool audio = mode != types::AudioMode::Discard && *source_audio;
  if (!audio && !may_have_subtitles) return false;
  const fs::path temp = muxed_temp_path(output);

  std::optional<std::vector<SourceStream>> streams;
  bool probed = false;
  const auto source_streams = [&]() -> const std::optional<std::vector<SourceStream>>& {
    if (!probed) streams = probe_source_streams(tools, source), probed = true;
    return streams;
  };

  // Sound first, every stream in source order, cut to the shorter of video and sound.
  if (audio) {
    std::unique_ptr<ScratchFile> sound;
    const std::optional<std::string> replaced =
        holds_only_opus_or_vorbis(output) ? sound_replaced_by_opus(source_streams(), mode) : std::nullopt;
    if (replaced) {
      if (log) log("[tavro] WebM cannot hold " + *replaced + " sound: the sound of " + source.filename().string() +
                   " goes in as Opus");
      sound = sound_as_opus(tools, output, source);
    } else {
      sound = sound_starting_at_zero(tools, output, source, mode);
    }
    process::ChildCommand mux = mux_command(tools, output, sound ? sound->path() : source);
    mux.args({"-map", "0:v:0", "-map", "1:a", "-c:v", "copy", "-c:a"});
    if (mode == types::AudioMode::Transcode && !sound)
      mux.args({"aac", "-b:a", "192k"});
    else
      mux.arg("copy");
    mux.args({"-disposition:a", "0", "-disposition:a:0", "default"});
    if (video_seconds) mux.args({"-t", text::shortest_decimal(*video_seconds)});
    else mux.arg("-shortest");
    keep_stream_starts(mux, output);
    if (comment) mux.args({"-metadata", "comment=" + *comment});
    mux.arg(ffmpeg_file_arg(temp));
    run_mux(tools, std::move(mux), temp, output, sound ? sound->path() : source, true);
  }
  if (!may_have_subtitles) return audio;

  // Subtitles afterwards and without -shortest: a subtitle track ends with its last line and would
  // cut the video there.
  if (!source_streams()) return audio;
  const CarriedStreams carried = plan_carried_streams(*streams, output, mode);
  if (!carried.left_out.empty() && log) {
    std::string line = "[tavro] Not carried into " + output.filename().string() + " (its container cannot hold them): ";
    for (std::size_t i = 0; i < carried.left_out.size(); ++i) line += (i ? ", " : "") + carried.left_out[i];
    log(line);
  }
  if (carried.subtitles.empty()) return audio;
  process::ChildCommand mux = mux_command(tools, output, source);
  mux.args({"-map", "0"});
  for (int index : carried.subtitles) mux.args({"-map", "1:" + std::to_string(index)});
  mux.args({"-c", "copy"});
  for (std::size_t i = 0; i < carried.subtitles.size(); ++i)
    if (carried.subtitle_converted[i]) mux.args({"-c:s:" + std::to_string(i), carried.text_codec});
  keep_stream_starts(mux, output);
  if (comment) mux.args({"-metadata", "comment=" + *comment});
  mux.arg(ffmpeg_file_arg(temp));
  run_mux(tools, std::move(mux), temp, output, source, audio);
  return true;
}

}  // namespace tavro::pipeline

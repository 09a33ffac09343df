/*
 * Runs the FFmpeg steps that ready an input, each as a child under a run id derived from the job
 * folder. Conversion and trimming must succeed: a failed start and a failing exit both become a
 * JobError. Subtitle extraction is optional, and only the presence of its file is reported. The
 * steps share one folder, so their output names must stay distinct.
 */
#include "core/jobs/input_preparation.h"

#include "core/jobs/job_error.h"
#include "core/pipeline/media_tools.h"
#include "platform/process/process_error.h"

#include <system_error>

namespace tavro::jobs {

namespace fs = std::filesystem;

namespace {

std::string stem_of(const std::string& path) { return fs::path(path).stem().string(); }

// The folder's own name doubles as the run id under which a stop request finds the children.
std::string run_id_of(const fs::path& job_dir) { return "prepare-" + job_dir.filename().string(); }

}  // namespace

// The extension of a file named just ".gif" is empty by the std::filesystem rules, so such a name
// does not count.
bool has_lowercase_gif_extension(const std::string& path) { return fs::path(path).extension() == ".gif"; }

std::string convert_gif_in_job_folder(const JobEnvironment& env, const std::string& input, const fs::path& job_dir,
                                      const JobStopWatch& stop) {
  const fs::path output = job_dir / (stem_of(input) + ".mkv");
  env.send("[tavro] Converting GIF to video..");
  process::ChildCommand cmd = env.tools->ffmpeg_command();
  // With -y FFmpeg overwrites a leftover output instead of asking about it.
  cmd.args({"-y", "-loglevel", "error", "-i", pipeline::ffmpeg_file_arg(input), pipeline::ffmpeg_file_arg(output)});
  process::ChildOutput result;
  try {
    result = run_job_child(std::move(cmd), run_id_of(job_dir), stop);
  } catch (const process::ProcessError& e) {
    throw JobError(std::string("Failed to execute GIF conversion: ") + e.what());
  }
  if (!result.status.success()) throw JobError("GIF preparation has failed");
  return output.string();
}

std::optional<fs::path> extract_subtitles(const JobEnvironment& env, const std::string& input, const fs::path& job_dir,
                                          const JobStopWatch& stop) {
  const fs::path output = job_dir / "subs.ass";
  process::ChildCommand cmd = env.tools->ffmpeg_command();
  cmd.args({"-y", "-loglevel", "error", "-i", pipeline::ffmpeg_file_arg(input), "-c:s", "copy",
            pipeline::ffmpeg_file_arg(output)});
  // A ProcessError is dropped here, unlike in the other steps, so a source without subtitles does
  // not end the job. Other exceptions still pass through.
  try {
    run_job_child(std::move(cmd), run_id_of(job_dir), stop);
  } catch (const process::ProcessError&) {
  }
  std::error_code ec;
  // The error_code form keeps a failing lookup from throwing; it counts as no subtitles.
  if (fs::exists(output, ec)) return output;
  return std::nullopt;
}

std::pair<std::string, std::string> split_trim_timestamps(const std::string& text) {
  // Exactly one dash is accepted: "5-12" gives "5" and "12", while "12" and "1-2-3" throw. The
  // parts themselves are not checked, so either may be empty or not a time.
  const auto dash = text.find('-');
  if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos)
    throw JobError("Invalid timestamp format. Expected 'start-end'");
  return {text.substr(0, dash), text.substr(dash + 1)};
}

std::string trim_in_job_folder(const JobEnvironment& env, const std::string& input, const std::string& timestamps,
                               const fs::path& job_dir, const JobStopWatch& stop) {
  // Splitting first means a malformed span throws before a message is sent or FFmpeg is started.
  const auto [start, end] = split_trim_timestamps(timestamps);
  // Every stream goes into the cut: the re-mux takes the sound and subtitles from it.
  // A name of its own: a converted GIF already holds "<stem>.mkv", and FFmpeg cannot write a file
  // onto its own input.
  const fs::path output = job_dir / (stem_of(input) + "_trimmed.mkv");
  env.send("[tavro] Trimming video with timestamps: " + timestamps);
  process::ChildCommand cmd = env.tools->ffmpeg_command();
  // Both times stand before -i, so they count on the input's own timeline: "5-12" asks for seven
  // seconds, not twelve. Because the streams are copied, the picture can only begin at a keyframe,
  // which may lie before the start asked for. The interleave setting makes the muxer wait for
  // sparse streams, such as subtitles, however far they lag.
  cmd.args({"-y", "-loglevel", "error", "-ss", start, "-to", end, "-i", pipeline::ffmpeg_file_arg(input), "-map",
            "0", "-c", "copy", "-max_interleave_delta", "0", pipeline::ffmpeg_file_arg(output)});
  process::ChildOutput result;
  try {
    result = run_job_child(std::move(cmd), run_id_of(job_dir), stop);
  } catch (const process::ProcessError& e) {
    throw JobError(std::string("Failed to execute video trimming: ") + e.what());
  }
  if (!result.status.success()) throw JobError("Video trimming failed");
  return output.string();
}

}  // namespace tavro::jobs

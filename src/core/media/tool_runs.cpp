/*
 * Runs media-tool children to their end and turns a failed start or a non-zero exit into a
 * MediaError. The longest path is run_into_place: it refuses a target that is no regular file,
 * lets FFmpeg write to a temporary file through run_or_fail, then has that file checked and
 * renamed onto the target.
 */
#include "core/media/tool_runs.h"
#include "core/media/partial_output_place.h"
#include "platform/same_file.h"
#include "base/text/utf8.h"

#include "core/media/media_tools.h"
#include "base/text/text_forms.h"
#include "core/media_output/child_failure_lines.h"
#include "platform/regular_file.h"
#include "platform/process/process_error.h"
#include "core/media/media_host.h"
#include "core/media/media_error.h"

#include <filesystem>

namespace tavro::media {

std::string failure_detail(const process::ChildOutput& out) {
  // A child may print any bytes, so they are made UTF-8 before lines are picked and quoted in an
  // error text.
  std::string lines = media_output::decisive_lines(text::lossy_utf8(out.err));
  return lines.empty() ? out.status.describe() : lines;
}

process::ChildOutput run_or_fail(process::ChildCommand command, const std::string& prefix) {
  process::ChildOutput out;
  try {
    out = process::run_to_completion(std::move(command));
  } catch (const process::ProcessError& e) {
    throw MediaError(prefix + e.what());
  }
  if (!out.status.success()) throw MediaError(prefix + failure_detail(out));
  return out;
}

void require_regular_or_missing(const std::string& path) {
  if (auto kind = platform::non_regular_kind(path)) throw MediaError(platform::not_regular_text(path, *kind));
}

void refuse_output_over_inputs(const std::string& output_path, const std::vector<std::string>& inputs,
                               const std::string& prefix) {
  const std::vector<std::filesystem::path> paths(inputs.begin(), inputs.end());
  if (auto input = platform::input_at_output(output_path, paths))
    throw MediaError(prefix + platform::output_is_input_text(output_path, *input));
}

process::ChildOutput run_into_place(const MediaHost* app, process::ChildCommand command,
                                    const std::string& output_path, const std::string& prefix,
                                    media_output::ExpectedStreams expected) {
  const std::filesystem::path target(output_path);
  require_regular_or_missing(output_path);
  // Lives until the function returns or throws, and its destructor removes the temporary file.
  // After a successful rename nothing is left under that name.
  const media_output::TemporaryOutput temporary(target, partial_output_place(app));
  // Added last because FFmpeg applies output options to the output file that follows them.
  command.arg(media_file_arg(temporary.path().string()));
  process::ChildOutput out = run_or_fail(std::move(command), prefix);
  try {
    // Exit status 0 is not enough here: the collected standard error is searched for write errors
    // too.
    media_output::put_ffmpeg_output_in_place(ffprobe_command(app), out.err, temporary.path(), target, expected);
  } catch (const media_output::OutputCheckError& e) {
    throw MediaError(prefix + e.what());
  }
  return out;
}

void send_log(const MediaHost* app, const std::string& line) {
  if (!app) return;
  // Catches everything, so a lost log line cannot end the run that sent it.
  try {
    app->emit("ffmpeg-log", line);
  } catch (...) {
  }
}

std::optional<std::uintmax_t> file_size_of(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

bool wrote_file(const std::string& path) {
  auto size = file_size_of(path);
  if (size && *size > 0) return true;
  std::error_code ec;
  // Also reached when the size cannot be read; a failed removal is ignored and the answer stays
  // false.
  std::filesystem::remove(path, ec);
  return false;
}

}  // namespace tavro::media

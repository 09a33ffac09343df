/*
 * Folds the two ways a tool run can fail, not starting and ending badly, into one CommandError,
 * beside two helpers that do not pass their own failures on.
 */
#include "commands/media/tool_runs.h"
#include "base/text/utf8.h"

#include "commands/media/text_forms.h"
#include "platform/process/process_error.h"
#include "commands/surface/app_handle.h"
#include "commands/surface/command_call.h"

#include <filesystem>

namespace tavro::media {

process::ChildOutput run_or_fail(process::ChildCommand command, const std::string& prefix) {
  process::ChildOutput out;
  try {
    out = process::run_to_completion(std::move(command));
  } catch (const process::ProcessError& e) {
    throw shell::CommandError(prefix + e.what());
  }
  if (!out.status.success()) throw shell::CommandError(prefix + text::lossy_utf8(out.err));
  return out;
}

void send_log(const shell::AppHandle* app, const std::string& line) {
  if (!app) return;
  // Catches everything, so a lost log line cannot abort the media work that sent it.
  try {
    app->emit("ffmpeg-log", line);
  } catch (...) {
  }
}

std::optional<std::uintmax_t> file_size_of(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports failure without throwing.
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

}  // namespace tavro::media

/*
 * Fills a command table with five handlers, each paired with the mode it is to run in. The window
 * handlers come from one shared factory and settle the call's resolver themselves, while the other
 * three return a JSON value through value_command. The process kill uses the same routine and
 * grace as the page's stop event.
 */
#include "app/shell_commands.h"

#include "app/process_terminator.h"
#include "base/runtime/log_facility.h"
#include "commands/preview/preview_commands.h"

namespace tavro::app {

namespace {

using surface::CommandMode;
using surface::Json;

// close_window and minimize_window act on the calling window; a failed request only reaches
// standard error (and the log file) and the call still answers null.
surface::CommandHandler window_command(const char* failure_prefix,
                                     std::optional<std::string> (surface::WindowOps::*op)(const std::string&)) {
  // The prefix is captured as a bare pointer, so it must outlive the handler; the string literals
  // passed below do.
  return [failure_prefix, op](surface::CommandCall& call, const surface::AppHandle& app) {
    if (!call.window) {
      call.resolver->reject("the command was called without a window");
      return;
    }
    if (auto err = (app.windows.*op)(*call.window))
      runtime::error_line("app_lib", spdlog::level::warn, std::string(failure_prefix) + *err);
    call.resolver->resolve(nullptr);
  };
}

}  // namespace

void register_shell_commands(surface::CommandTable& table) {
  table.add("close_window", CommandMode::SyncInline, window_command("Failed to close window: ", &surface::WindowOps::close));
  table.add("minimize_window", CommandMode::SyncInline,
            window_command("Failed to minimize window: ", &surface::WindowOps::minimize));
  table.add("is_app_packaged", CommandMode::SyncInline,
            surface::value_command([](const surface::CommandArgs&, const surface::AppHandle&) { return Json(true); }));
  // With kStopFinishGrace at 10000 ms the kill can wait for seconds, so it must not run inline.
  table.add("kill_inference_processes", CommandMode::AsyncBlocking,
            surface::value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              return Json(kill_app_owned_processes(app.services, kStopFinishGrace));
            }));
  table.add("get_preview_ws_url", CommandMode::Sync, surface::value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              return Json(preview::preview_ws_url(app));
            }));
}

}  // namespace tavro::app

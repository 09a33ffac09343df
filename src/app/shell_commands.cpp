#include "app/shell_commands.h"

#include "app/process_terminator.h"
#include "base/runtime/log_facility.h"
#include "commands/preview/preview_commands.h"

namespace tavro::app {

namespace {

using shell::CommandMode;
using shell::Json;

// close_window and minimize_window act on the calling window; a failed request only reaches
// the log and the call still answers null.
shell::CommandHandler window_command(const char* failure_prefix,
                                     std::optional<std::string> (shell::WindowOps::*op)(const std::string&)) {
  return [failure_prefix, op](shell::CommandCall& call, const shell::AppHandle& app) {
    if (!call.window) {
      call.resolver->reject("the command was called without a window");
      return;
    }
    if (auto err = (app.windows.*op)(*call.window)) log_target("app_lib")->warn("{}{}", failure_prefix, *err);
    call.resolver->resolve(nullptr);
  };
}

}  // namespace

void register_shell_commands(shell::CommandTable& table) {
  table.add("close_window", CommandMode::SyncInline, window_command("Failed to close window: ", &shell::WindowOps::close));
  table.add("minimize_window", CommandMode::SyncInline,
            window_command("Failed to minimize window: ", &shell::WindowOps::minimize));
  table.add("is_app_packaged", CommandMode::SyncInline,
            shell::value_command([](const shell::CommandArgs&, const shell::AppHandle&) { return Json(true); }));
  table.add("kill_inference_processes", CommandMode::Sync,
            shell::value_command([](const shell::CommandArgs&, const shell::AppHandle& app) {
              return Json(kill_app_owned_processes(app.services, kStopFinishGrace));
            }));
  table.add("get_preview_ws_url", CommandMode::Sync, shell::value_command([](const shell::CommandArgs&, const shell::AppHandle& app) {
              return Json(preview::preview_ws_url(app));
            }));
}

}  // namespace tavro::app

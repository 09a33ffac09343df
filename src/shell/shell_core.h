// What every transport shares: admission of shell-command calls by the permission table, the
// shell's own commands, routing of application commands to the invoke handler, and the one
// thread on which calls are delivered.
#pragma once

#include "config/app_config.h"
#include "config/command_permissions.h"
#include "base/runtime/event_bus.h"
#include "base/runtime/serial_executor.h"
#include "commands/surface/app_handle.h"
#include "commands/surface/command_call.h"
#include "core/files/file_access.h"

#include <functional>
#include <memory>

namespace tavro::shell {

class ShellCore {
 public:
  // The dispatcher: answers false when it does not know the command.
  using InvokeHandler = std::function<bool(surface::CommandCall& call)>;

  ShellCore(const config::AppConfig& config, config::CommandPermissions permissions, runtime::EventBus& events,
            surface::WindowOps& windows, surface::Dialogs& dialogs, surface::Opener& opener, surface::AppServices& services);
  ~ShellCore();

  void set_invoke_handler(InvokeHandler handler) { invoke_ = std::move(handler); }
  // Answers the application commands that the dispatcher runs inline (cheap, never waiting);
  // answers false for every other command.
  void set_inline_handler(InvokeHandler handler) { inline_ = std::move(handler); }
  const surface::AppHandle& app() const { return app_; }
  files::FileAccess& file_access() { return grants_; }
  const config::BaseFolders& folders() const { return folders_; }

  // Called by a transport on any thread: the call is delivered on the IPC thread.
  void submit(surface::CommandCall call, config::CallerInfo caller);
  // Delivers on the calling thread (used by the IPC thread and by tests).
  void deliver(surface::CommandCall& call, const config::CallerInfo& caller);
  // Answers an inline application command from the application's own page on the calling thread
  // (a transport's I/O thread), without the hop to the IPC thread; false leaves the call untouched
  // for submit().
  bool deliver_inline(surface::CommandCall& call, const config::CallerInfo& caller);

  // True when the page may read `path` through the asset protocol.
  bool asset_allowed(const std::filesystem::path& path) const;

  void shutdown() { ipc_.shutdown(); }

 private:
  void handle_plugin(surface::CommandCall& call, const config::Admission& admission, const config::CallerInfo& caller);

  const config::AppConfig& config_;
  config::CommandPermissions permissions_;
  config::BaseFolders folders_;
  files::FileAccess grants_;
  surface::AppHandle app_;
  InvokeHandler invoke_;
  InvokeHandler inline_;
  runtime::SerialExecutor ipc_{"tavro-ipc"};
};

// Runs one shell command ("plugin:ns|cmd") that the table admitted; answers false when the shell
// has no such command.
struct PluginContext {
  const surface::AppHandle& app;
  const config::Admission& admission;
  const config::CallerInfo& caller;
  const config::BaseFolders& folders;
  files::FileAccess& grants;
};
bool run_plugin_command(const std::string& ns, const std::string& cmd, surface::CommandCall& call, PluginContext& ctx);
bool run_fs_command(const std::string& cmd, surface::CommandCall& call, PluginContext& ctx);
bool run_updater_command(const std::string& cmd, surface::CommandCall& call, PluginContext& ctx);

}  // namespace tavro::shell

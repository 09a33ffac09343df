/*
 * Routes each page call to its handler: names starting with "plugin:" pass the permission table
 * and go to the shell's own commands, the others go to the invoke handler and only from a local
 * origin. submit() moves a call onto the IPC executor, which runs deliver(), while
 * deliver_inline() works on the caller's thread and answers false to leave the call for submit().
 * Plugin commands receive the same grants_ object that asset_allowed() consults.
 */
#include "shell/shell_core.h"

#include "base/runtime/async_runtime.h"

namespace tavro::shell {

ShellCore::ShellCore(const config::AppConfig& config, config::CommandPermissions permissions, runtime::EventBus& events,
                     surface::WindowOps& windows, surface::Dialogs& dialogs, surface::Opener& opener, surface::AppServices& services)
    : config_(config),
      permissions_(std::move(permissions)),
      folders_(config::BaseFolders::from_environment()),
      app_{{events, grants_, services.partial_outputs, services.probe_answers}, config, windows, dialogs, opener, services} {}

// Posted tasks capture `this`, so the executor is shut down before any member they use is
// destroyed.
ShellCore::~ShellCore() { ipc_.shutdown(); }

void ShellCore::submit(surface::CommandCall call, config::CallerInfo caller) {
  auto shared = std::make_shared<surface::CommandCall>(std::move(call));
  // The lambda's captures are const, but the shared pointer still gives deliver() a mutable call,
  // and copying the lambda does not copy the call.
  ipc_.post([this, shared, caller = std::move(caller)] { deliver(*shared, caller); });
}

void ShellCore::deliver(surface::CommandCall& call, const config::CallerInfo& caller) {
  if (call.name.rfind("plugin:", 0) == 0) {
    auto admission = config::admit(permissions_, call.name, caller);
    if (!admission.allowed) {
      call.resolver->reject(config::acl_refusal_text(call.name));
      return;
    }
    handle_plugin(call, admission, caller);
    return;
  }
  if (!caller.local_origin) {
    // Application commands answer only the application's own pages.
    call.resolver->reject("Command " + call.name + " not allowed from this origin");
    return;
  }
  // A handler that answers false must leave the call unanswered, because the rejection is sent
  // here.
  if (!invoke_ || !invoke_(call)) call.resolver->reject("Command " + call.name + " not found");
}

bool ShellCore::deliver_inline(surface::CommandCall& call, const config::CallerInfo& caller) {
  // Plugin names are turned away here because this path does not consult the permission table.
  if (!inline_ || !caller.local_origin || call.name.rfind("plugin:", 0) == 0) return false;
  return inline_(call);
}

void ShellCore::handle_plugin(surface::CommandCall& call, const config::Admission& admission, const config::CallerInfo& caller) {
  // 7 is the length of "plugin:", so "plugin:dialog|ask" gives ns "dialog" and cmd "ask". Without
  // a bar the whole rest becomes ns and cmd stays empty.
  std::string rest = call.name.substr(7);
  auto bar = rest.find('|');
  std::string ns = rest.substr(0, bar);
  std::string cmd = bar == std::string::npos ? "" : rest.substr(bar + 1);
  PluginContext ctx{app_, admission, caller, folders_, grants_};
  bool handled = false;
  try {
    handled = ns == "fs" ? run_fs_command(cmd, call, ctx) : run_plugin_command(ns, cmd, call, ctx);
  } catch (const std::exception& e) {
    call.resolver->reject(e.what());
    return;
  }
  // This still needs call.resolver, so a command that moves the call away must answer true.
  if (!handled) call.resolver->reject("Command " + call.name + " is not available in this shell");
}

bool ShellCore::asset_allowed(const std::filesystem::path& path) const {
  std::error_code ec;
  // Resolves symbolic links and ".." in the part of the path that exists, so the scopes are
  // compared with the real location and not with the spelling the page sent.
  auto canonical = std::filesystem::weakly_canonical(path, ec);
  if (ec || !canonical.is_absolute()) return false;
  config::PermissionScope scope;
  for (const auto& g : config_.asset_scope) scope.allow.emplace_back(g);
  return config::path_in_scopes({scope}, canonical, folders_) || grants_.allows(canonical);
}

}  // namespace tavro::shell

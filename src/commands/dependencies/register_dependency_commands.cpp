/*
 * Connects the page's dependency commands to the core package routines. The queries build an
 * environment, compute a record and answer it as JSON through value_command. Installs and removals
 * share add_operation, which reads the package ids, starts a thread and settles the call from
 * there. Every call gets a fresh environment from the factory, while the job and the lock come
 * from the one DependencyService in the app's services.
 */
#include "commands/dependencies/register_dependency_commands.h"

#include "base/runtime/async_runtime.h"
#include "base/runtime/log_facility.h"
#include "base/text/percent_coding.h"
#include "core/dependencies/dependency_service.h"
#include "commands/surface/app_handle.h"
#include "core/dependencies/package_install.h"
#include "core/dependencies/package_state.h"
#include "core/dependencies/package_uninstall.h"
#include "types/command_results.h"

namespace tavro::dependencies {

namespace {

using surface::AppHandle;
using surface::CommandArgs;
using surface::CommandCall;
using surface::CommandMode;
using surface::Json;

// The emit callback keeps a plain pointer to the handle, so the AppHandle must outlive the
// environment and whatever still reports progress through it.
dependencies::DependencyEnvironment system_environment(const AppHandle& app) {
  dependencies::DependencyEnvironment env = dependencies::DependencyEnvironment::from_system();
  const surface::AppHandle* handle = &app;
  env.emit = [handle](const dependencies::DependencyInstallProgress& p) {
    handle->emit(dependencies::kInstallProgressEvent, dependencies::write_install_progress(p));
  };
  return env;
}

// Installs and removals run on a named thread of the runtime: they wait for the operation lock
// and for child processes, which no worker may do. The call is answered from that thread.
void add_operation(surface::CommandTable& table, const char* name, const char* thread,
                   void (*operation)(const dependencies::DependencyEnvironment&, dependencies::DependencyOperationLock&,
                                     const std::vector<std::string>&),
                   DependencyEnvironmentFactory environment) {
  // name and thread are captured as bare pointers, not copied text, so they must outlive the table
  // entry; the string literals passed at the bottom do.
  table.add(name, CommandMode::Async, [name, thread, operation, environment](CommandCall& call, const AppHandle& app) {
    std::vector<std::string> ids;
    try {
      ids = CommandArgs(call).texts("packageIds");
    } catch (const std::exception& e) {
      // Bad arguments are answered here, before a thread exists, and the return keeps the call
      // from being settled again.
      call.resolver->reject(e.what());
      return;
    }
    DependencyService* service = &app.services.dependencies;
    // Copied out of the call because the thread can still be working after this handler has
    // returned.
    auto resolver = call.resolver;
    try {
      // The ids are copied into the closure but app is held by reference, so the handle has to
      // stay alive until the thread ends.
      app.services.runtime.start_thread(thread, [name, resolver, ids, operation, environment, service, &app] {
        try {
          dependencies::DependencyEnvironment env = environment(app);
          // The job is set before the operation receives the environment. The lock is passed along
          // unlocked by this code.
          env.job = service->begin();
          operation(env, service->lock(), ids);
          resolver->resolve(nullptr);
        } catch (const std::exception& e) {
          // The page shows the cause in words; the log keeps the details (addresses without their queries).
          runtime::log_target("app_lib::dependencies")->error("[Dependencies] {} failed: {}", name, text::without_url_queries(e.what()));
          resolver->reject(e.what());
        }
      });
    } catch (const std::exception& e) {
      // Reached when the thread cannot be started: the closure never ran, so nothing else would
      // answer the page.
      resolver->reject(e.what());
    }
  });
}

}  // namespace

void register_dependency_commands(surface::CommandTable& table) { register_dependency_commands(table, system_environment); }

// Each lambda holds its own copy of the factory and calls it per request, so a query reads the
// state at that moment, not at registration.
void register_dependency_commands(surface::CommandTable& table, DependencyEnvironmentFactory environment) {
  table.add("list_packages", CommandMode::AsyncBlocking,
            surface::value_command([environment](const CommandArgs&, const AppHandle& app) {
              return Json(package_registry::encode_runtime_package_list_result(dependencies::list_runtime_packages(environment(app))));
            }));
  table.add("check_dependency_status", CommandMode::AsyncBlocking,
            surface::value_command([environment](const CommandArgs&, const AppHandle& app) {
              return Json(types::write_dependency_status(dependencies::compute_dependency_status(environment(app))));
            }));
  table.add("get_installed_dependencies", CommandMode::AsyncBlocking,
            surface::value_command([environment](const CommandArgs&, const AppHandle& app) {
              return Json(types::encode_installed_dependencies_result(dependencies::get_installed_dependencies(environment(app))));
            }));
  add_operation(table, "install_packages", "dep-install", dependencies::install_runtime_packages, environment);
  add_operation(table, "uninstall_packages", "dep-uninstall", dependencies::uninstall_runtime_packages, environment);
}

}  // namespace tavro::dependencies

/*
 * Offers the page a readiness check and an install of the external runtime. The check computes its
 * record and answers directly through value_command. The install runs on its own thread, takes its
 * job and lock from the same DependencyService as the package operations, and reports through
 * events before it settles the call.
 */
#include "commands/external_bundle/register_external_bundle_commands.h"

#include "base/runtime/async_runtime.h"
#include "core/dependencies/dependency_service.h"
#include "core/dependencies/install_progress.h"
#include "core/external_bundle/external_runtime.h"
#include "types/command_results.h"

namespace tavro::external_bundle {

namespace {

using surface::AppHandle;
using surface::CommandArgs;
using surface::CommandCall;
using surface::CommandMode;
using surface::Json;

}  // namespace

void register_external_bundle_commands(surface::CommandTable& table) {
  // No progress callback is attached here; the download handler adds one when the environment
  // comes without it.
  register_external_bundle_commands(table, [](const AppHandle&) { return dependencies::DependencyEnvironment::from_system(); });
}

void register_external_bundle_commands(surface::CommandTable& table,
                                       surface::FromApp<dependencies::DependencyEnvironment> environment) {
  table.add("check_external_resources", CommandMode::AsyncBlocking,
            surface::value_command([environment](const CommandArgs&, const AppHandle& app) {
              return Json(types::write_external_status(external_bundle::check_external_resources(environment(app))));
            }));
  // The install waits for the dependency lock and for child processes: it runs on a named thread
  // of its own, like the dependency manager's installs, and answers from there.
  table.add("download_external_resources", CommandMode::Async, [environment](CommandCall& call, const AppHandle& app) {
    dependencies::DependencyService* service = &app.services.dependencies;
    auto resolver = call.resolver;
    try {
      // app is captured by reference, so the handle must outlive this thread; the resolver is
      // copied because the handler returns first.
      app.services.runtime.start_thread("runtime-install", [resolver, environment, service, &app] {
        try {
          dependencies::DependencyEnvironment env = environment(app);
          // A callback the factory already set is kept, which lets a caller watch progress itself;
          // otherwise progress goes to the page.
          if (!env.emit)
            env.emit = [&app](const dependencies::DependencyInstallProgress& p) {
              app.emit(dependencies::kInstallProgressEvent, dependencies::write_install_progress(p));
            };
          env.job = service->begin();
          // The install picks the event names and payloads; this lambda only forwards them.
          external_bundle::download_external_runtime(env, service->lock(),
                                            [&app](const std::string& name, const types::OrderedJson& payload) { app.emit(name, payload); });
          resolver->resolve(nullptr);
        } catch (const std::exception& e) {
          resolver->reject(e.what());
        }
      });
    } catch (const std::exception& e) {
      // Only a failed thread start lands here, since the thread's own exceptions are caught inside
      // it.
      resolver->reject(e.what());
    }
  });
}

}  // namespace tavro::external_bundle

/*
 * Looks a call up by its exact name and runs its handler on the caller's thread or as a runtime
 * task, as the entry's mode says. The inline variant accepts only SyncInline, so a transport can
 * try it first and still hand a refused call to the other.
 */
#include "app/dispatcher.h"

#include "base/runtime/async_runtime.h"
#include "shell/shell_core.h"

#include <memory>

namespace tavro::app {

bool dispatch_command(const surface::CommandTable& table, surface::CommandCall& call, const surface::AppHandle& app) {
  const surface::CommandEntry* entry = table.find(call.name);
  if (!entry) return false;
  switch (entry->mode) {
    case surface::CommandMode::SyncInline:
    case surface::CommandMode::Sync:
      entry->handler(call, app);
      break;
    case surface::CommandMode::Async:
    case surface::CommandMode::AsyncBlocking: {
      // The shared pointer keeps the task copyable. The caller's call is moved from here on, and
      // app must outlive the task.
      auto task = [handler = entry->handler, moved = std::make_shared<surface::CommandCall>(std::move(call)), &app] {
        handler(*moved, app);
      };
      if (entry->mode == surface::CommandMode::Async) app.services.runtime.spawn(std::move(task));
      else app.services.runtime.spawn_blocking(std::move(task));
      break;
    }
  }
  return true;
}

bool dispatch_inline_command(const surface::CommandTable& table, surface::CommandCall& call, const surface::AppHandle& app) {
  const surface::CommandEntry* entry = table.find(call.name);
  if (!entry || entry->mode != surface::CommandMode::SyncInline) return false;
  entry->handler(call, app);
  return true;
}

}  // namespace tavro::app

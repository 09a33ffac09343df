#include "app/dispatcher.h"

#include "base/runtime/async_runtime.h"
#include "shell/shell_core.h"

#include <memory>

namespace tavro::app {

bool dispatch_command(const shell::CommandTable& table, shell::CommandCall& call, const shell::AppHandle& app) {
  const shell::CommandEntry* entry = table.find(call.name);
  if (!entry) return false;
  switch (entry->mode) {
    case shell::CommandMode::SyncInline:
    case shell::CommandMode::Sync:
      entry->handler(call, app);
      break;
    case shell::CommandMode::Async:
    case shell::CommandMode::AsyncBlocking: {
      auto task = [handler = entry->handler, moved = std::make_shared<shell::CommandCall>(std::move(call)), &app] {
        handler(*moved, app);
      };
      if (entry->mode == shell::CommandMode::Async) app.services.runtime.spawn(std::move(task));
      else app.services.runtime.spawn_blocking(std::move(task));
      break;
    }
  }
  return true;
}

bool dispatch_inline_command(const shell::CommandTable& table, shell::CommandCall& call, const shell::AppHandle& app) {
  const shell::CommandEntry* entry = table.find(call.name);
  if (!entry || entry->mode != shell::CommandMode::SyncInline) return false;
  entry->handler(call, app);
  return true;
}

}  // namespace tavro::app

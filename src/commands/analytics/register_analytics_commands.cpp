#include "commands/analytics/register_analytics_commands.h"

#include "commands/analytics/analytics_sender.h"

namespace tavro::analytics {

void register_analytics_commands(shell::CommandTable& table) {
  using shell::CommandMode;
  table.add("analytics_status", CommandMode::Sync, shell::value_command([](const shell::CommandArgs&, const shell::AppHandle&) {
              return shell::Json{{"configured", !analytics_settings_from_environment().key.empty()}};
            }));
  table.add("send_analytics_events", CommandMode::AsyncBlocking, [](shell::CommandCall& call, const shell::AppHandle&) {
    try {
      const shell::Json events = call.payload.is_object() ? call.payload.value("events", shell::Json()) : shell::Json();
      send_analytics_batch(analytics_settings_from_environment(), events);
      call.resolver->resolve(nullptr);
    } catch (const std::exception& e) {
      call.resolver->reject(e.what());
    }
  });
}

}  // namespace tavro::analytics

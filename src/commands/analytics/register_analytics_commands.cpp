/*
 * Registers two analytics commands, one telling whether a key is set and one sending a batch; both
 * read the settings from the environment on each call.
 */
#include "commands/analytics/register_analytics_commands.h"

#include "core/analytics/analytics_sender.h"

namespace tavro::analytics {

void register_analytics_commands(surface::CommandTable& table) {
  using surface::CommandMode;
  table.add("analytics_status", CommandMode::Sync, surface::value_command([](const surface::CommandArgs&, const surface::AppHandle&) {
              return surface::Json{{"configured", !analytics_settings_from_environment().key.empty()}};
            }));
  table.add("send_analytics_events", CommandMode::AsyncBlocking, [](surface::CommandCall& call, const surface::AppHandle&) {
    try {
      // A payload that is not an object, or has no "events", becomes null, which
      // send_analytics_batch rejects as not being a list.
      const surface::Json events = call.payload.is_object() ? call.payload.value("events", surface::Json()) : surface::Json();
      send_analytics_batch(analytics_settings_from_environment(), events);
      call.resolver->resolve(nullptr);
    } catch (const std::exception& e) {
      // The handler settles the call itself, so exceptions must become a rejection here.
      call.resolver->reject(e.what());
    }
  });
}

}  // namespace tavro::analytics

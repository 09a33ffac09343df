/*
 * Turns the page's presence calls into jobs for the presence thread. Each handler takes what it
 * needs from the call at once and passes a body to queue_body, which posts it together with the
 * resolver. The body's result decides the answer: a text rejects the call, an empty optional
 * resolves it with null.
 */
#include "commands/discord_rpc/register_discord_commands.h"

#include "core/discord_rpc/discord_presence.h"

namespace tavro::discord_rpc {

namespace {

using Body = std::function<std::optional<std::string>(DiscordPresence&)>;

// The body runs on the presence thread behind the calls before it, so the page's presence
// updates reach Discord in the order it sent them; the delivering thread never waits on Discord.
void queue_body(surface::CommandCall& call, const surface::AppHandle& app, Body body) {
  auto resolver = call.resolver;
  DiscordPresence* presence = &app.services.presence;
  presence->post({[presence, resolver, body = std::move(body)] {
                    try {
                      if (auto failure = body(*presence)) resolver->reject(*failure);
                      else resolver->resolve(nullptr);
                    } catch (const std::exception& e) {
                      // Exceptions stop here instead of unwinding into the presence thread. The
                      // prefix sets them apart from failures the body returns as text, which reach
                      // the page unchanged.
                      resolver->reject(std::string(kPanickedPrefix) + e.what());
                    } catch (...) {
                      resolver->reject(std::string(kPanickedPrefix) + "unknown failure");
                    }
                  },
                  [resolver](const std::string& why) { resolver->reject(std::string(kPanickedPrefix) + why); }});
}

}  // namespace

void register_discord_commands(surface::CommandTable& table) {
  using surface::CommandMode;
  table.add("discord_rpc_connect", CommandMode::Sync, [](surface::CommandCall& call, const surface::AppHandle& app) {
    queue_body(call, app, [](DiscordPresence& p) { return p.connect_blocking(); });
  });
  table.add("discord_rpc_set_activity", CommandMode::Sync, [](surface::CommandCall& call, const surface::AppHandle& app) {
    std::string state, details;
    try {
      surface::CommandArgs args(call);
      state = args.text("state");
      details = args.text("details");
    } catch (const std::exception& e) {
      call.resolver->reject(e.what());
      return;
    }
    // The strings move into the closure because the body may run after this handler has returned.
    queue_body(call, app, [state = std::move(state), details = std::move(details)](DiscordPresence& p) {
      return p.set_activity_blocking(state, details);
    });
  });
  table.add("discord_rpc_disconnect", CommandMode::Sync, [](surface::CommandCall& call, const surface::AppHandle& app) {
    // disconnect_blocking gives no failure text, so the page gets null unless something throws.
    queue_body(call, app, [](DiscordPresence& p) -> std::optional<std::string> {
      p.disconnect_blocking();
      return std::nullopt;
    });
  });
}

}  // namespace tavro::discord_rpc

#include "config/app_config.h"
#include "base/env_overrides.h"

#include "config/cli_tree.h"

#include <cstdlib>

namespace tavro::config {

namespace {

std::vector<CspDirective> default_csp() {
  // Page script comes only from the application's own origin: no inline script and no script
  // host outside the application. Fonts and styles are shipped with the front end.
  return {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"style-src-elem", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", "blob:", "asset:", "https:", "http://asset.localhost", "http://asset.localhost:*",
                   "http://127.0.0.1:*"}},
      {"font-src", {"'self'", "data:", "https:"}},
      {"media-src", {"'self'", "blob:", "data:", "https:", "asset:", "http://asset.localhost",
                     "http://asset.localhost:*", "http://127.0.0.1:*"}},
      {"connect-src", {"'self'", "tavro:", "ipc:", "http://ipc.localhost", "https:", "wss:", "http://localhost:5173",
                       "ws://localhost:5173", "http://127.0.0.1:*", "ws://127.0.0.1:*"}},
      {"worker-src", {"'self'", "blob:"}},
      {"frame-src", {"'none'"}},
      {"frame-ancestors", {"'none'"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'self'"}},
      {"form-action", {"'self'"}},
  };
}


}  // namespace

AppConfig build_app_config() {
  AppConfig c;
  c.windows.push_back(WindowConfig{});
  c.csp = default_csp();
  // The application's own folders; files the user picks are admitted one by one at run time.
  c.asset_scope = {"$APPDATA/.tavro/**/*", "$APPLOCALDATA/.tavro/**/*"};
  c.updater.endpoints = {base::env_text(base::EnvVar::UpdaterEndpoint).value_or("https://updates.tavro.app/api/updater")};
  c.updater.pubkey = base::env_text(base::EnvVar::UpdaterPubkey).value_or("");
  c.cli_tree = build_cli_tree();
  return c;
}

std::string discord_application_id() { return TAVRO_DISCORD_APPLICATION_ID; }

std::string render_csp(const std::vector<CspDirective>& csp) {
  std::string out;
  for (const auto& [name, sources] : csp) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) out += " " + s;
  }
  return out;
}

}  // namespace tavro::config

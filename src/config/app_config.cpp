#include "config/app_config.h"
#include "base/text/ascii.h"
#include "base/env_overrides.h"

#include "config/cli_tree.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace tavro::config {

namespace {

// "scheme://host[:port]" of an http(s) address, or nothing when the text is not one (a source
// list must not take anything else from a setting).
std::optional<std::string> origin_of(const std::string& url) {
  std::string scheme;
  if (url.rfind("https://", 0) == 0) scheme = "https://";
  else if (url.rfind("http://", 0) == 0) scheme = "http://";
  else return std::nullopt;
  const std::string rest = url.substr(scheme.size());
  const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
  for (char c : authority)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':') return std::nullopt;
  return text::ascii_lower(scheme + authority);
}

std::vector<CspDirective> default_csp(const std::vector<std::string>& remote_origins) {
  // Page script comes only from the application's own origin: no inline script and no script
  // host outside the application. Fonts and styles are shipped with the front end. Besides its
  // own origins and the loopback servers (the test transport, live preview, integration), the page
  // may reach only the remote hosts named in the application's settings.
  std::vector<std::string> connect = {"'self'", "tavro:", "ipc:", "http://ipc.localhost"};
  connect.insert(connect.end(), remote_origins.begin(), remote_origins.end());
  connect.insert(connect.end(), {"http://127.0.0.1:*", "ws://127.0.0.1:*"});
  std::vector<std::string> img = {"'self'", "data:", "blob:", "asset:"};
  img.insert(img.end(), remote_origins.begin(), remote_origins.end());
  img.insert(img.end(), {"http://asset.localhost", "http://asset.localhost:*", "http://127.0.0.1:*"});
  return {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      // Style sheets and style elements come from the application or carry the page's nonce; only
      // style attributes, which the component library sets, may be inline.
      {"style-src", {"'self'"}},
      {"style-src-elem", {"'self'"}},
      {"style-src-attr", {"'unsafe-inline'"}},
      {"img-src", img},
      {"font-src", {"'self'", "data:"}},
      {"media-src", {"'self'", "blob:", "data:", "asset:", "http://asset.localhost", "http://asset.localhost:*",
                     "http://127.0.0.1:*"}},
      {"connect-src", connect},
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
  // The application's own folders; files the user picks are admitted one by one at run time.
  c.asset_scope = {"$APPDATA/.tavro/**/*", "$APPLOCALDATA/.tavro/**/*"};
  c.updater.endpoints = {base::env_text(base::EnvVar::UpdaterEndpoint).value_or("https://updates.tavro.app/api/updater")};
  c.updater.pubkey = base::env_text(base::EnvVar::UpdaterPubkey).value_or("");
  // The backend database the page registers the signed-in user with (the front end's build-time
  // address, VITE_CONVEX_URL in renderer/.env).
  c.remote_origins.push_back(TAVRO_BACKEND_DATABASE_ORIGIN);
  // The maker's web service, whose cloud job paths the page calls (VITE_WEB_SERVICE_URL).
  c.remote_origins.push_back(TAVRO_WEB_CONTROL_PLANE_ORIGIN);
  for (const auto& endpoint : c.updater.endpoints) {
    auto origin = origin_of(endpoint);
    if (origin && std::find(c.remote_origins.begin(), c.remote_origins.end(), *origin) == c.remote_origins.end())
      c.remote_origins.push_back(*origin);
  }
  c.csp = default_csp(c.remote_origins);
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

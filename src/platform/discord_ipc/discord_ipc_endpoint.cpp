/*
 * Builds the ordered list of socket paths to try under a base folder taken from the environment.
 */
#include "platform/discord_ipc/discord_ipc_endpoint.h"

#include <cstdlib>

namespace tavro::discord_ipc {

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to empty text counts as unset, so the search goes on to the next name.
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::vector<std::string> endpoint_candidates(const EnvLookup& env) {
  std::string base = "/tmp";
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    if (auto v = env(name)) {
      base = *v;
      break;
    }
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::vector<std::string> out;
  // Three folders with ten numbers each give 30 paths, one folder's ten after another.
  for (const char* sub : {"", "/app/com.discordapp.Discord", "/snap.discord"})
    for (int i = 0; i < 10; ++i) out.push_back(base + sub + "/discord-ipc-" + std::to_string(i));
  return out;
}

}  // namespace tavro::discord_ipc

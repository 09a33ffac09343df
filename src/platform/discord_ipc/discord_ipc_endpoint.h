// Where the Discord desktop client listens on this machine: "discord-ipc-0" to "discord-ipc-9" in
// the first folder named by XDG_RUNTIME_DIR, TMPDIR, TMP or TEMP (else /tmp), directly or inside
// the sandbox folders of its Flatpak and Snap packages.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavro::discord_ipc {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

// Candidate socket paths, in the order they are tried.
std::vector<std::string> endpoint_candidates(const EnvLookup& env = process_env);

}  // namespace tavro::discord_ipc

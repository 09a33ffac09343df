// Which desktop-shell commands ("plugin:ns|cmd") the pages may call, from which window and
// origin, and with which path scopes. Application commands are never looked up here.
#pragma once

#include "base/json/json_types.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavro::config {

struct CommandGrant {
  bool local_origin = true;               // the application's own pages
  std::vector<std::string> windows{"main"};  // window-label globs
  std::optional<std::uint64_t> scope_id;
};

struct PermissionScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct CommandPermissions {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, PermissionScope> command_scopes;
  std::map<std::string, PermissionScope> global_scopes;
  bool check_application_commands = false;
};

CommandPermissions build_command_permissions();

struct CallerInfo {
  std::string window_label;
  bool local_origin;
};

struct Admission {
  bool allowed = false;
  std::vector<PermissionScope> scopes;  // the matching grants' command scopes, then the namespace's global scope
};

Admission admit(const CommandPermissions& table, const std::string& key, const CallerInfo& caller);

// "Command plugin:ns|cmd not allowed by ACL"
std::string acl_refusal_text(const std::string& key);

// Folders behind the base-folder variables of path globs ($APPDATA, $HOME, ...).
struct BaseFolders {
  std::map<std::string, std::filesystem::path> by_variable;
  static BaseFolders from_environment();
};

// Glob match of a whole path: "**" crosses folders, "*" stays within one, "?" is one character.
bool glob_match(std::string_view pattern, std::string_view path);

// True when `path` (absolute, lexically normal) matches some allow entry of the scopes and no
// deny entry. Entries are strings or objects with a "path" member; variables are expanded.
bool path_in_scopes(const std::vector<PermissionScope>& scopes, const std::filesystem::path& path,
                    const BaseFolders& folders);

}  // namespace tavro::config

/*
 * Decides which commands a caller may run and which file paths those commands may touch. The built
 * table maps keys such as "plugin:fs|stat" to grants, and admit matches a caller against them,
 * returning the path scopes that go with the matches. path_in_scopes then tests a concrete path
 * against those scopes, after the folder variables in their patterns are replaced. Window labels
 * and paths go through the same glob matcher. Whatever has no matching entry is refused.
 */
#include "config/command_permissions.h"

#include "platform/known_folders.h"

#include <initializer_list>

namespace tavro::config {

namespace {

using Json = nlohmann::json;

// Appends instead of replacing, so a command can hold several grants, and admit looks at all of
// them.
void grant_each(CommandPermissions& t, const std::string& ns, std::initializer_list<const char*> cmds, int copies = 1) {
  for (const char* c : cmds)
    for (int i = 0; i < copies; ++i) t.allowed["plugin:" + ns + "|" + c].push_back(CommandGrant{});
}

// An empty list matches no window.
bool window_matches(const std::vector<std::string>& globs, const std::string& label) {
  for (const auto& g : globs)
    if (glob_match(g, label)) return true;
  return false;
}

std::string expand(const std::string& pattern, const BaseFolders& folders) {
  if (pattern.empty() || pattern[0] != '$') return pattern;
  auto slash = pattern.find('/');
  std::string var = pattern.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  auto it = folders.by_variable.find(var);
  if (it == folders.by_variable.end()) return {};  // unknown folder: matches nothing
  return it->second.string() + (slash == std::string::npos ? "" : pattern.substr(slash));
}

// An entry is either a plain pattern or an object with a "path" text; one of any other shape
// matches nothing.
bool entry_matches(const Json& entry, const std::string& path, const BaseFolders& folders) {
  std::string pattern;
  if (entry.is_string()) pattern = entry.get<std::string>();
  else if (entry.is_object() && entry.contains("path") && entry["path"].is_string()) pattern = entry["path"];
  else return false;
  // The empty check keeps an unknown folder from reaching the matcher as an empty pattern.
  std::string expanded = expand(pattern, folders);
  return !expanded.empty() && glob_match(expanded, path);
}

}  // namespace

CommandPermissions build_command_permissions() {
  CommandPermissions t;
  grant_each(t, "app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version", "version"});
  grant_each(t, "cli", {"cli_matches"});
  grant_each(t, "dialog", {"ask", "confirm", "message", "open", "save"});
  grant_each(t, "event", {"emit", "emit_to", "listen", "unlisten"});
  grant_each(t, "fs", {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
                       "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove",
                       "rename", "seek", "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file"});
  grant_each(t, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  grant_each(t, "menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                         "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                         "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                         "set_text", "text"});
  grant_each(t, "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  grant_each(t, "resources", {"close"});
  // Page script may open links and folders with the system's handler, but never start programs:
  // no spawn or execute grants.
  grant_each(t, "shell", {"open"});
  grant_each(t, "tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                         "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  grant_each(t, "updater", {"check", "configured", "download", "download_and_install", "install"});
  grant_each(t, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  grant_each(t, "window", {"available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
                           "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                           "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                           "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
                           "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
                           "start_dragging", "theme", "title", "unmaximize"});

  // File access from page script stays inside the application's own folders; files and folders the
  // user picks in a dialog are admitted at run time by the shell.
  const std::uint64_t exists_scope = 3, stat_scope = 4, mkdir_scope = 5, remove_scope = 6;
  // The numbers only tie a grant to its scope within this table, so they must be distinct. In each
  // scope the first list allows and the second, empty here, denies.
  t.command_scopes[exists_scope] = {{Json("$APPDATA/**")}, {}};
  t.command_scopes[stat_scope] = {{Json("$APPDATA/**")}, {}};
  t.command_scopes[mkdir_scope] = {{Json("$APPDATA/**")}, {}};
  t.command_scopes[remove_scope] = {{Json("$APPDATA/**")}, {}};
  // These come on top of the grants given to the same commands above. When one matches, its scope
  // joins the answer.
  t.allowed["plugin:fs|exists"].push_back(CommandGrant{true, {"main"}, exists_scope});
  t.allowed["plugin:fs|stat"].push_back(CommandGrant{true, {"main"}, stat_scope});
  t.allowed["plugin:fs|mkdir"].push_back(CommandGrant{true, {"main"}, mkdir_scope});
  t.allowed["plugin:fs|remove"].push_back(CommandGrant{true, {"main"}, remove_scope});

  PermissionScope fs;
  for (const char* var : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}) {
    fs.allow.push_back(Json{{"path", var}});
    fs.allow.push_back(Json{{"path", std::string(var) + "/**"}});
  }
  // Keyed by namespace, so admit adds it to every admitted "fs" command, whichever grant matched.
  t.global_scopes["fs"] = fs;
  return t;
}

// Looks at denials first, so one matching denial beats any number of grants. An unknown key, or
// one without a matching grant, gets an answer with no scopes.
Admission admit(const CommandPermissions& table, const std::string& key, const CallerInfo& caller) {
  Admission a;
  // Both the kind of origin and the window label must fit; a grant for local pages does not serve
  // a remote one in the same window.
  auto matches = [&](const CommandGrant& g) { return g.local_origin == caller.local_origin && window_matches(g.windows, caller.window_label); };
  if (auto d = table.denied.find(key); d != table.denied.end())
    for (const auto& g : d->second)
      if (matches(g)) return a;
  auto it = table.allowed.find(key);
  if (it == table.allowed.end()) return a;
  // Goes on after the first match, since each matching grant may contribute a scope of its own.
  for (const auto& g : it->second) {
    if (!matches(g)) continue;
    a.allowed = true;
    if (g.scope_id)
      if (auto s = table.command_scopes.find(*g.scope_id); s != table.command_scopes.end()) a.scopes.push_back(s->second);
  }
  if (a.allowed) {
    auto bar = key.find('|');
    // Skips the seven characters of "plugin:". For "plugin:fs|stat" the bar is at 9, so two
    // characters remain: "fs". Only keys found in the allowed table get here, and the built table
    // gives them all that prefix.
    std::string ns = key.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
    if (auto gs = table.global_scopes.find(ns); gs != table.global_scopes.end()) a.scopes.push_back(gs->second);
  }
  return a;
}

std::string acl_refusal_text(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// A folder the platform cannot name is left out of the map, so patterns that start with its
// variable match nothing.
BaseFolders BaseFolders::from_environment() {
  BaseFolders f;
  auto put = [&](const char* var, const std::optional<std::filesystem::path>& p) {
    if (p) f.by_variable[var] = *p;
  };
  put("APPCONFIG", platform::app_config_dir());
  put("APPDATA", platform::app_data_dir());
  put("APPLOCALDATA", platform::app_local_data_dir());
  put("APPCACHE", platform::app_cache_dir());
  // Derived from the local data folder, unlike the others, which are taken as the platform reports
  // them.
  if (auto d = platform::local_data_dir()) f.by_variable["APPLOG"] = *d / "tavro" / "logs";
  put("HOME", platform::home_dir());
  put("DOCUMENT", platform::documents_dir());
  put("DOWNLOAD", platform::downloads_dir());
  return f;
}

// The pattern must cover the whole text, not just a part of it. "**" crosses slashes, while "*"
// and "?" do not.
bool glob_match(std::string_view p, std::string_view s) {
  // Recursive matcher; patterns and paths are short.
  if (p.empty()) return s.empty();
  if (p.size() >= 2 && p[0] == '*' && p[1] == '*') {
    std::string_view rest = p.substr(2);
    // "**/" may also stand for no folder at all.
    if (!rest.empty() && rest[0] == '/' && glob_match(rest.substr(1), s)) return true;
    // Tries every tail, the empty one included, so a closing "**" accepts whatever is left.
    for (std::size_t i = 0; i <= s.size(); ++i)
      if (glob_match(rest, s.substr(i))) return true;
    return false;
  }
  if (p[0] == '*') {
    for (std::size_t i = 0; i <= s.size(); ++i) {
      if (glob_match(p.substr(1), s.substr(i))) return true;
      if (i < s.size() && s[i] == '/') break;
    }
    return false;
  }
  // The text has run out but the pattern still wants a character; stars were dealt with above, as
  // they can stand for nothing.
  if (s.empty()) return false;
  if (p[0] == '?' ? s[0] == '/' : p[0] != s[0]) return false;
  return glob_match(p.substr(1), s.substr(1));
}

// One allowing entry in any scope is enough, but a denying entry in any scope overrules it. With
// no scopes the answer is no.
bool path_in_scopes(const std::vector<PermissionScope>& scopes, const std::filesystem::path& path, const BaseFolders& folders) {
  // Folds "." and ".." parts by text alone, without asking the file system, so "b/../c" is
  // compared as "c".
  std::string p = path.lexically_normal().string();
  // A relative path is refused because its meaning depends on the current folder.
  if (!path.is_absolute() || p.find("/../") != std::string::npos) return false;
  bool allowed = false;
  for (const auto& scope : scopes) {
    for (const auto& d : scope.deny)
      if (entry_matches(d, p, folders)) return false;
    // Does not return at the first match, because a later scope may still deny the path.
    for (const auto& a : scope.allow)
      if (entry_matches(a, p, folders)) allowed = true;
  }
  return allowed;
}

}  // namespace tavro::config

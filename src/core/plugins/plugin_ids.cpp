/*
 * Judges and normalises manifest fields as plain text, without touching the file system or keeping
 * state. normalize_plugin_manifest settles the entry script first and then runs the id, path,
 * extension and kind checks on the result; the first failure throws PluginError. The smaller
 * checks treat "/" and "\" alike, so a manifest gets the same answer on any platform.
 */
#include "core/plugins/manifest_rules.h"
#include "core/plugins/plugin_service.h"

#include "base/text/ascii.h"
#include "base/text/utf8.h"

namespace tavro::plugins {

namespace {

// Counted in bytes, which equals characters for an accepted id, since id_char admits ASCII only.
constexpr std::size_t kMaxIdBytes = 128;

bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool is_blank(const std::string& text) { return text::trim_unicode_space(text).empty(); }

// The id becomes a folder name directly under the plugins folder, so it must stay one component.
// ".." is refused anywhere: "v1.2" passes, "a..b" does not.
void validate_plugin_id(const std::string& id) {
  if (id.empty()) throw PluginError("Plugin id cannot be empty");
  if (id.size() > kMaxIdBytes) throw PluginError("Plugin id is too long");
  // "." alone would name the plugins folder itself.
  if (id.find('/') != std::string::npos || id.find('\\') != std::string::npos || id.find("..") != std::string::npos ||
      id == ".")
    throw PluginError("Plugin id contains invalid path characters");
  for (char c : id)
    if (!id_char(c)) throw PluginError("Plugin id contains unsupported characters");
}

std::string entry_script_or_fallback(const std::string& entry_script, const std::string& script) {
  if (!is_blank(entry_script)) return entry_script;
  if (!is_blank(script)) return script;
  return "main.py";
}

bool windows_absolute(const std::string& path) {
  // A drive letter, ":" and a separator, or a UNC/device prefix (two separators).
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
      is_separator(path[2]))
    return true;
  return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
}

bool has_parent_component(const std::string& path) {
  std::size_t start = 0;
  // The loop runs one step past the last character so that the final component is tested too: in
  // "a/.." the match comes at i = 4 with start = 2. "a..b" is a single component of four
  // characters and passes.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (path.compare(start, i - start, "..") == 0 && i - start == 2) return true;
      start = i + 1;
    }
  }
  return false;
}

bool has_py_extension(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  const std::size_t dot = name.rfind('.');
  // A name that is only an extension, such as "lib/.py", has its dot at 0 and is refused; so is
  // "main.PY", as the comparison respects case.
  if (dot == std::string::npos || dot == 0) return false;
  return name.compare(dot + 1, std::string::npos, "py") == 0;
}

std::string check_kind(const std::string& kind) {
  std::string lower = text::ascii_lower(kind);
  if (lower != "effect" && lower != "inference") throw PluginError("Plugin kind must be either 'effect' or 'inference'");
  return lower;
}

types::PluginManifest normalize_plugin_manifest(types::PluginManifest m) {
  // Must come before the path checks, which then also cover a value taken from `script`.
  m.entry_script = entry_script_or_fallback(m.entry_script, m.script);
  validate_plugin_id(m.id);
  const std::string& entry = m.entry_script;
  if ((!entry.empty() && is_separator(entry[0])) || windows_absolute(entry))
    throw PluginError("Plugin entry script must be a relative path");
  if (has_parent_component(entry)) throw PluginError("Plugin entry script cannot contain '..'");
  if (!has_py_extension(entry)) throw PluginError("Plugin entry script must point to a .py file");
  m.kind = check_kind(m.kind);
  // A version of 0 is stored as 2; other values are kept.
  if (m.schema_version == 0) m.schema_version = 2;
  if (m.repo && m.repo->repo_root && is_blank(*m.repo->repo_root))
    throw PluginError("repo.repo_root cannot be empty when provided");
  return m;
}

}  // namespace tavro::plugins

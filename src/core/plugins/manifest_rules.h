// The manifest rules that the install-time normalisation and the run-time loader share.
#pragma once

#include <string>

namespace tavro::plugins {

// `entry_script` unless blank, else `script` unless blank, else "main.py"; kept as written.
std::string entry_script_or_fallback(const std::string& entry_script, const std::string& script);
// Empty or only Unicode white space.
bool is_blank(const std::string& text);
// A drive letter, ":" and a separator, or a path that begins with two separators.
bool windows_absolute(const std::string& path);
// ".." as a whole component, with either separator.
bool has_parent_component(const std::string& path);
// The last component's extension is exactly "py".
bool has_py_extension(const std::string& path);
// The ASCII lower-case kind; throws PluginError unless "effect" or "inference".
std::string check_kind(const std::string& kind);

}  // namespace tavro::plugins

// Lexical parts of a path text: components without empty and "." parts, the last component and
// the parent, as the project and checkpoint commands name files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::files {

std::vector<std::string_view> path_components(std::string_view path);
// The last component; nothing for a root, an empty path or a path ending in "..".
std::optional<std::string> last_component(std::string_view path);
// The path without its last component ("" for a bare name); nothing when there is no last component.
std::optional<std::string> parent_text(std::string_view path);

}  // namespace tavro::files

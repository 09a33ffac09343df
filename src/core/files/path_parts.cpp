/*
 * Splits path text at slashes without touching the disk, and builds the last component and the
 * parent from the pieces. The pieces are views into the caller's text and must not outlive it;
 * ".." is kept, not resolved.
 */
#include "core/files/path_parts.h"

namespace tavro::files {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  return parts;
}

std::optional<std::string> last_component(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

std::optional<std::string> parent_text(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  std::string out = !path.empty() && path.front() == '/' ? "/" : "";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // No slash goes before the first part, as a rooted path already begins with one: /a/b/c gives
    // /a/b, and /a gives /.
    if (i) out += '/';
    out.append(parts[i]);
  }
  return out;
}

}  // namespace tavro::files

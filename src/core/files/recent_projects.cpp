/*
 * Turns project paths into entries with a name and a short display text, and those entries into
 * JSON. It works on the text alone, keeps the given order and any duplicates, and does not check
 * that the files exist.
 */
#include "core/files/recent_projects.h"

#include "core/files/path_parts.h"

namespace tavro::files {

namespace {

std::optional<std::string> last_of(const std::vector<std::string_view>& parts, std::size_t count) {
  if (count == 0 || parts[count - 1] == "..") return std::nullopt;
  return std::string(parts[count - 1]);
}

std::string stem_of(const std::string& name) {
  // Only the last extension goes: a.b.tavro gives a.b. A name whose only dot comes first, such as
  // .tavro, stays whole.
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace

std::string project_name(std::string_view path) {
  auto last = last_component(path);
  return last ? stem_of(*last) : std::string(path);
}

std::string display_path(std::string_view path) {
  if (path.size() <= kDisplayPathMaxBytes) return std::string(path);
  auto parts = path_components(path);
  // Leaving out the last part makes the parent folder the last one: a long path ending in
  // /clips/demo.tavro shows as .../clips/demo. Without a usable parent, "..." stands in.
  std::optional<std::string> parent = parts.empty() ? std::nullopt : last_of(parts, parts.size() - 1);
  return ".../" + parent.value_or("...") + "/" + project_name(path);
}

std::vector<RecentProject> recent_projects(const std::vector<std::string>& paths) {
  std::vector<RecentProject> out;
  for (const auto& p : paths) out.push_back({p, project_name(p), display_path(p)});
  return out;
}

nlohmann::ordered_json write_recent_projects(const std::vector<RecentProject>& projects) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& p : projects) out.push_back({{"path", p.path}, {"name", p.name}, {"displayPath", p.display_path}});
  return out;
}

}  // namespace tavro::files

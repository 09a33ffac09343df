// The recent-project check: which of the welcome page's project paths still exist, with the
// title and short path each card shows.
#pragma once

#include "core/files/file_access.h"

#include "base/json/json_types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::files {

struct RecentProject {
  std::string path;          // as sent
  std::string name;          // the file stem
  std::string display_path;  // the path, or ".../<parent>/<stem>" when longer than 48 bytes
};

inline constexpr std::size_t kDisplayPathMaxBytes = 48;

// The last component without its last extension; the whole path when there is no last component.
std::string project_name(std::string_view path);
std::string display_path(std::string_view path);

// One record per path that exists (links followed) where the page may read it (the file-access
// guard: in an allowed root or handed over by the user), in the given order; duplicates kept.
// Any other path is left out, whether or not it exists.
std::vector<RecentProject> collect_project_existence(const FileAccess& grants,
                                                     const std::vector<std::string>& paths);

// {"path", "name", "displayPath"} per record.
nlohmann::ordered_json write_recent_projects(const std::vector<RecentProject>& projects);

}  // namespace tavro::files

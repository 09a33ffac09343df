// The recent-project check: which of the welcome page's project paths still exist, with the
// title and short path each card shows.
#pragma once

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

// One record per path, in the given order; duplicates kept. The command lists only the paths the
// file-access model lets the page read.
std::vector<RecentProject> recent_projects(const std::vector<std::string>& paths);

// {"path", "name", "displayPath"} per record.
nlohmann::ordered_json write_recent_projects(const std::vector<RecentProject>& projects);

}  // namespace tavro::files

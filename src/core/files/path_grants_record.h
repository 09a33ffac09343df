// The record of the paths the user handed over, in the application's data folder:
// {"paths": [{"path": "/abs/path", "folder": true}, ...]}, oldest first.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::files {

struct GrantedPath {
  std::filesystem::path path;
  bool folder = false;
  bool operator==(const GrantedPath&) const = default;
};

// The record's place in the application data folder; its folder holds nothing else.
std::filesystem::path grants_record_file(const std::filesystem::path& app_data_dir);

// The valid entries of a record's text (absolute paths only); malformed text yields none.
std::vector<GrantedPath> read_grants_record(const std::string& text);
std::string write_grants_record(const std::vector<GrantedPath>& paths);

}  // namespace tavro::files

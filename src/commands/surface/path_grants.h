// Paths the user handed to the application through a dialog, a drop or a command argument; page
// access to files outside the application's folders is limited to these.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>

namespace tavro::surface {

class PathGrants {
 public:
  // Grants one file, or a folder with everything below it.
  void grant(const std::filesystem::path& path, bool recursive);
  bool allows(const std::filesystem::path& canonical_path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> files_;
  std::set<std::filesystem::path> folders_;
};

}  // namespace tavro::surface

// The staging folder "_dependency_tmp" of the external runtime folder. A running install marks it
// in use with a shared lock on the folder, which the system drops when the process ends in any
// way; at start-up, what no running install (of any process) uses is deleted: the downloads,
// unpacked copies and set-aside files of an install that was killed.
#pragma once

#include <cstddef>
#include <filesystem>

namespace tavro::dependencies {

class StagingInUse {
 public:
  // Creates the staging folder when missing. Never fails: without the lock the start-up
  // clean-up may only find the folder in use.
  explicit StagingInUse(const std::filesystem::path& external_root);
  ~StagingInUse();
  StagingInUse(const StagingInUse&) = delete;
  StagingInUse& operator=(const StagingInUse&) = delete;

 private:
  int fd_ = -1;
};

// Deletes everything in the staging folder unless an install holds it; answers how many entries
// went.
std::size_t clear_abandoned_staging(const std::filesystem::path& external_root);

}  // namespace tavro::dependencies

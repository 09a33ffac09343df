// Records every file or folder sync that the test process makes from the moment it is started,
// with the path synced: a seccomp filter on all of the process's threads hands each sync call to a
// listener thread, which notes the call's path and lets it go on. Children started meanwhile
// inherit the filter; their syncs are noted too, under their own paths.
//
// A filter cannot be taken back: once the watch ends, a sync of this process fails with ENOSYS.
// Meant for a test case that runs in a process of its own (CTest starts one per case).
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::studiotest {

class SyncWatch {
 public:
  SyncWatch();
  ~SyncWatch();
  SyncWatch(const SyncWatch&) = delete;
  SyncWatch& operator=(const SyncWatch&) = delete;

  // The system's refusal of the filter ("" once in force).
  const std::string& refused() const { return refused_; }
  // The paths synced so far, in order (a path that could not be read is "?").
  std::vector<std::filesystem::path> synced();

 private:
  void listen();

  std::string refused_;
  int listener_ = -1;
  int stop_ = -1;
  std::mutex mutex_;
  std::vector<std::filesystem::path> synced_;
  std::thread thread_;
};

}  // namespace tavro::studiotest

// The "dep-install-progress" event: its payload, and the pacing of the per-chunk download events.
#pragma once

#include "types/record_writer.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace tavro::dependencies {

inline constexpr const char* kInstallProgressEvent = "dep-install-progress";

struct DependencyInstallProgress {
  std::string package_id;
  std::string dependency_id;
  std::string phase;  // "downloading", "verifying", "extracting", "installing", "complete"
  std::string message;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::uint64_t bytes_downloaded = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t bytes_written = 0;
};

// The nine members in order, every one present.
types::OrderedJson write_install_progress(const DependencyInstallProgress& progress);

// Paces the "downloading" events of one download: the first one always goes, later ones at most
// once per interval, and the last count is never lost (flush before "verifying").
class ProgressPacer {
 public:
  explicit ProgressPacer(std::chrono::milliseconds interval = std::chrono::milliseconds(100)) : interval_(interval) {}
  // True when an event for this point should go now.
  bool due();
  // Whether a point was held back since the last event that went.
  bool pending() const { return pending_; }
  void sent() { pending_ = false; }

 private:
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point last_{};
  bool started_ = false;
  bool pending_ = false;
};

}  // namespace tavro::dependencies

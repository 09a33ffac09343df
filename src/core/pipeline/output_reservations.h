// The output files that running jobs write. Two runs never write one file: a run whose output is
// already held by another (or, when asked, already exists on disk) writes to the first free
// numbered name beside it instead ("clip.mp4" -> "clip (2).mp4"), and holds it until it ends.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>

namespace tavro::pipeline {

// "<stem> (<n>)<extension>" beside `path`.
std::filesystem::path numbered_output_path(const std::filesystem::path& path, unsigned n);

// The output paths the running jobs of one application hold. The application context owns one and
// hands it to every run; it outlives every reservation in it.
class OutputReservations {
 public:
  OutputReservations() = default;
  OutputReservations(const OutputReservations&) = delete;
  OutputReservations& operator=(const OutputReservations&) = delete;

 private:
  friend class OutputReservation;
  std::mutex mutex_;
  std::set<std::filesystem::path> paths_;  // in the form two spellings of one file share
};

class OutputReservation {
 public:
  // Holds `wanted` in `held`, or the first numbered name that no run holds there (and, with
  // `avoid_existing`, that no file or folder has).
  OutputReservation(OutputReservations& held, const std::filesystem::path& wanted, bool avoid_existing);
  ~OutputReservation();
  OutputReservation(const OutputReservation&) = delete;
  OutputReservation& operator=(const OutputReservation&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  OutputReservations& held_;
  std::filesystem::path path_;
};

}  // namespace tavro::pipeline

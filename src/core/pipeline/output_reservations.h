// The output files that running jobs write. Two runs never write one file: a run whose output is
// already held by another (or, when asked, already exists on disk) writes to the first free
// numbered name beside it instead ("clip.mp4" -> "clip (2).mp4"), and holds it until it ends.
#pragma once

#include <filesystem>

namespace tavro::pipeline {

// "<stem> (<n>)<extension>" beside `path`.
std::filesystem::path numbered_output_path(const std::filesystem::path& path, unsigned n);

class OutputReservation {
 public:
  // Holds `wanted`, or the first numbered name that no run holds (and, with `avoid_existing`,
  // that no file or folder has).
  OutputReservation(const std::filesystem::path& wanted, bool avoid_existing);
  ~OutputReservation();
  OutputReservation(const OutputReservation&) = delete;
  OutputReservation& operator=(const OutputReservation&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavro::pipeline

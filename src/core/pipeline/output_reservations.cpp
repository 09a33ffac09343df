/*
 * Hands each run an output path that no other reservation holds. The constructor searches and
 * inserts under one lock, so two runs cannot settle on the same free name, and the destructor
 * releases it.
 */
#include "core/pipeline/output_reservations.h"

namespace tavro::pipeline {

namespace fs = std::filesystem;

namespace {

// The form two spellings of one file share.
fs::path key_of(const fs::path& path) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : key;
}

}  // namespace

fs::path numbered_output_path(const fs::path& path, unsigned n) {
  return path.parent_path() / (path.stem().string() + " (" + std::to_string(n) + ")" + path.extension().string());
}

OutputReservation::OutputReservation(OutputReservations& held, const fs::path& wanted, bool avoid_existing) : held_(held) {
  std::lock_guard lock(held_.mutex_);
  auto taken = [&](const fs::path& candidate) {
    if (held_.paths_.count(key_of(candidate))) return true;
    std::error_code ec;
    // The link itself is looked at, so a dangling link also counts as taken.
    return avoid_existing && fs::exists(fs::symlink_status(candidate, ec));
  };
  path_ = wanted;
  // Numbers are put on the wanted name, giving "clip (3).mp4" after "clip (2).mp4", not "clip (2)
  // (3).mp4".
  for (unsigned n = 2; taken(path_); ++n) path_ = numbered_output_path(wanted, n);
  held_.paths_.insert(key_of(path_));
}

OutputReservation::~OutputReservation() {
  std::lock_guard lock(held_.mutex_);
  held_.paths_.erase(key_of(path_));
}

}  // namespace tavro::pipeline

#include "core/pipeline/output_reservations.h"

#include <mutex>
#include <set>

namespace tavro::pipeline {

namespace fs = std::filesystem;

namespace {

struct Held {
  std::mutex mutex;
  std::set<fs::path> paths;
};

Held& held() {
  static Held* instance = new Held();  // never destroyed: a run may end during exit
  return *instance;
}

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

OutputReservation::OutputReservation(const fs::path& wanted, bool avoid_existing) {
  Held& h = held();
  std::lock_guard lock(h.mutex);
  auto taken = [&](const fs::path& candidate) {
    if (h.paths.count(key_of(candidate))) return true;
    std::error_code ec;
    return avoid_existing && fs::exists(fs::symlink_status(candidate, ec));
  };
  path_ = wanted;
  for (unsigned n = 2; taken(path_); ++n) path_ = numbered_output_path(wanted, n);
  h.paths.insert(key_of(path_));
}

OutputReservation::~OutputReservation() {
  Held& h = held();
  std::lock_guard lock(h.mutex);
  h.paths.erase(key_of(path_));
}

}  // namespace tavro::pipeline

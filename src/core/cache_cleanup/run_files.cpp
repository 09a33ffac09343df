#include "core/cache_cleanup/run_files.h"

#include "platform/process/run_name.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavro::cache_cleanup {

namespace fs = std::filesystem;

namespace {

struct RunFileRegistry {
  std::mutex mutex;
  std::set<fs::path> caches;  // whose ledgers this run has kept
  std::optional<fs::path> temp_file_cache;  // whose ledger holds the temporary files outside it
};

RunFileRegistry& run_file_registry() {
  static auto* r = new RunFileRegistry();
  return *r;
}

fs::path ledger_folder(const fs::path& cache_dir) { return cache_dir / "runs"; }

// The ledger is bookkeeping of the cache: one lost in a power cut costs only the start-up prune's
// later removal of what it listed, so it is rewritten without syncing the disk.
constexpr platform::AtomicWriteOptions kLedgerWrites{.durable = false};

// This run's ledger of `cache_dir`, remembered for the exit path.
fs::path own_ledger(const fs::path& cache_dir) {
  auto& r = run_file_registry();
  std::lock_guard lock(r.mutex);
  r.caches.insert(cache_dir);
  return ledger_folder(cache_dir) / process::own_run_name();
}

// A relative path that stays inside the folder it is taken from.
bool stays_inside(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  for (const auto& part : relative)
    if (part == ".." || part == ".") return false;
  return true;
}

// A temporary file recorded by its absolute path: only a hidden ".tmp" file qualifies.
bool is_temp_file_name(const fs::path& path) {
  const std::string name = path.filename().string();
  return path.is_absolute() && name.size() > 5 && name.front() == '.' && name.ends_with(".tmp");
}

// Removes one recorded path: a path inside the cache folder with everything below it, a temporary
// file outside it only while it is a regular file (a link is never followed).
std::uintmax_t remove_recorded(const fs::path& cache_dir, const fs::path& recorded) {
  std::error_code ec;
  if (recorded.is_absolute()) {
    if (!is_temp_file_name(recorded) || fs::symlink_status(recorded, ec).type() != fs::file_type::regular) return 0;
    return fs::remove(recorded, ec) ? 1 : 0;
  }
  if (!stays_inside(recorded)) return 0;
  return fs::remove_all(cache_dir / recorded, ec);
}

}  // namespace

RunFile::RunFile(fs::path cache_dir, fs::path path) {
  cache_dir = cache_dir.lexically_normal();
  fs::path rel = path.lexically_normal().lexically_relative(cache_dir);
  if (stays_inside(rel)) listing_.emplace(own_ledger(cache_dir), std::move(rel), kLedgerWrites);
}

void set_temp_file_ledger(const fs::path& cache_dir) {
  auto& r = run_file_registry();
  std::lock_guard lock(r.mutex);
  r.temp_file_cache = cache_dir.lexically_normal();
}

RunTempFile::RunTempFile(fs::path path) {
  path = path.lexically_normal();
  if (!is_temp_file_name(path)) return;
  std::optional<fs::path> cache_dir;
  {
    auto& r = run_file_registry();
    std::lock_guard lock(r.mutex);
    cache_dir = r.temp_file_cache;
  }
  if (cache_dir) listing_.emplace(own_ledger(*cache_dir), std::move(path), kLedgerWrites);
}

void remove_run_files() noexcept {
  try {
    std::set<fs::path> caches;
    {
      auto& r = run_file_registry();
      std::lock_guard lock(r.mutex);
      caches = r.caches;
    }
    for (const auto& cache_dir : caches)
      process::close_ledger(ledger_folder(cache_dir) / process::own_run_name(),
                            [&cache_dir](const fs::path& path) { remove_recorded(cache_dir, path); });
  } catch (...) {
  }
}

std::size_t remove_orphaned_run_files(const fs::path& cache_dir) noexcept {
  std::size_t removed = 0;
  try {
    std::error_code ec;
    const fs::path folder = ledger_folder(cache_dir);
    for (const auto& ledger : process::run_ledgers_in(folder)) {
      if (!ledger.gone) continue;
      if (!ledger.unfinished)
        for (const auto& line : process::read_ledger_lines(ledger.file))
          if (remove_recorded(cache_dir, fs::path(line).lexically_normal()) > 0) ++removed;
      fs::remove(ledger.file, ec);
    }
    fs::remove(folder, ec);  // only when empty
  } catch (...) {
  }
  return removed;
}

std::vector<fs::path> paths_of_running_runs(const fs::path& cache_dir) noexcept {
  std::vector<fs::path> held;
  try {
    for (const auto& ledger : process::run_ledgers_in(ledger_folder(cache_dir))) {
      if (ledger.gone || ledger.unfinished) continue;
      for (const auto& line : process::read_ledger_lines(ledger.file)) {
        const fs::path recorded = fs::path(line).lexically_normal();
        if (stays_inside(recorded)) held.push_back(cache_dir / recorded);
      }
    }
  } catch (...) {
  }
  return held;
}

}  // namespace tavro::cache_cleanup

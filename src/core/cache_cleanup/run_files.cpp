#include "core/cache_cleanup/run_files.h"

#include "platform/nofollow_remove.h"
#include "platform/process/run_name.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::cache_cleanup {

namespace fs = std::filesystem;

namespace {

// The ledger is bookkeeping of the cache: one lost in a power cut costs only the start-up prune's
// later removal of what it listed, so it is rewritten without syncing the disk.
constexpr platform::AtomicWriteOptions kLedgerWrites = platform::kUnsyncedWrite;

// A relative path that stays inside the folder it is taken from.
bool stays_inside(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  for (const auto& part : relative)
    if (part == ".." || part == ".") return false;
  return true;
}

// "8-4-4-4-12" hexadecimal digits.
bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// A temporary file recorded by its absolute path: only the name a run gives one qualifies,
// ".<word>-<uuid>.tmp" (a download's ".r2-download-<uuid>.tmp").
bool is_temp_file_name(const fs::path& path) {
  const std::string name = path.filename().string();
  if (!path.is_absolute() || name.size() < 1 + 1 + 1 + 36 + 4 || name.front() != '.' || !name.ends_with(".tmp")) return false;
  const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
  return stem[stem.size() - 37] == '-' && is_uuid(stem.substr(stem.size() - 36));
}

// Removes one recorded path: a path inside the cache folder with everything below it, a temporary
// file outside it only while it is a regular file in a place `may_remove` admits. No link is ever
// followed, on the way or at the end.
std::uintmax_t remove_recorded(const fs::path& cache_dir, const fs::path& recorded, const PlaceCheck& may_remove) {
  if (recorded.is_absolute()) {
    if (!is_temp_file_name(recorded) || (may_remove && !may_remove(recorded))) return 0;
    return platform::remove_regular_file_nofollow(recorded) ? 1 : 0;
  }
  if (!stays_inside(recorded)) return 0;
  return platform::remove_below_nofollow(cache_dir, recorded);
}

}  // namespace

fs::path run_ledger_dir(const fs::path& cache_dir) { return cache_dir / "runs"; }

fs::path RunFileRecords::own_ledger(const fs::path& cache_dir) {
  std::lock_guard lock(mutex_);
  caches_.insert(cache_dir);
  return run_ledger_dir(cache_dir) / process::own_run_name();
}

RunFile::RunFile(RunFileRecords& records, fs::path cache_dir, fs::path path) {
  cache_dir = cache_dir.lexically_normal();
  fs::path rel = path.lexically_normal().lexically_relative(cache_dir);
  if (stays_inside(rel)) listing_.emplace(records.book_, records.own_ledger(cache_dir), std::move(rel), kLedgerWrites);
}

void RunFileRecords::set_temp_file_ledger(const fs::path& cache_dir) {
  std::lock_guard lock(mutex_);
  temp_file_cache_ = cache_dir.lexically_normal();
}

RunTempFile::RunTempFile(RunFileRecords& records, fs::path path) {
  path = path.lexically_normal();
  if (!is_temp_file_name(path)) return;
  std::optional<fs::path> cache_dir;
  {
    std::lock_guard lock(records.mutex_);
    cache_dir = records.temp_file_cache_;
  }
  if (cache_dir) listing_.emplace(records.book_, records.own_ledger(*cache_dir), std::move(path), kLedgerWrites);
}

void RunFileRecords::remove_run_files() noexcept {
  try {
    std::set<fs::path> caches;
    {
      std::lock_guard lock(mutex_);
      caches = caches_;
    }
    for (const auto& cache_dir : caches)
      process::close_ledger(book_, run_ledger_dir(cache_dir) / process::own_run_name(),
                            [&cache_dir](const fs::path& path) { remove_recorded(cache_dir, path, {}); });
  } catch (...) {
  }
}

std::size_t remove_orphaned_run_files(const fs::path& cache_dir, const PlaceCheck& may_remove) noexcept {
  std::size_t removed = 0;
  try {
    std::error_code ec;
    const fs::path folder = run_ledger_dir(cache_dir);
    for (const auto& ledger : process::gone_run_ledgers_in(folder).ledgers) {
      if (!ledger.unfinished)
        for (const auto& line : process::read_ledger_lines(ledger.file))
          if (remove_recorded(cache_dir, fs::path(line).lexically_normal(), may_remove) > 0) ++removed;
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
    for (const auto& ledger : process::running_run_ledgers_in(run_ledger_dir(cache_dir))) {
      if (ledger.unfinished) continue;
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

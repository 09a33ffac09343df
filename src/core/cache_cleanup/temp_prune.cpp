/*
 * Walks the working folders and deletes entries whose last write is at or before a cutoff, depth
 * first, so that a folder can go in the same pass as its contents. Both entry points ask the
 * throttle first, then resolve the data folder, run prune_all and report finished(). For each
 * entry, classify decides whether it is skipped, descended into or judged as a file, and a Kept
 * carries the paths to spare down the recursion. Errors on single entries are passed over, and the
 * counts gather in one TempPruneStats.
 */
#include "core/cache_cleanup/temp_prune.h"

#include "base/runtime/log_facility.h"
#include "core/cache_cleanup/run_files.h"

#include <sys/stat.h>

#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavro::cache_cleanup {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kOneDay{86'400};
constexpr std::chrono::seconds kSevenDays{604'800};

fs::file_time_type cutoff_for(std::chrono::seconds age) {
  auto now = fs::file_time_type::clock::now();
  auto epoch = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
  // Keeps the cutoff from falling before 1970: an age of 100 years gives the epoch, while one day
  // at noon on Tuesday gives noon on Monday.
  return now - age < epoch ? epoch : now - age;
}

enum class Kind { Skip, Folder, File };

// What a prune leaves alone: the paths that jobs of this run hold, and those that ledgers of runs still
// running list in the cache folder `runs_of` (looked up when the first entry is judged: a prune
// with nothing to judge does not look).
struct Kept {
  const PathsInUse& in_use;
  std::optional<fs::path> runs_of;
  // Mutable so that the const call operator can fill it. An empty list still counts as looked up,
  // so a cache without running runs is not searched again for each entry.
  mutable std::optional<std::vector<fs::path>> running_runs;

  bool operator()(const fs::path& p) const {
    if (in_use.in_use(p)) return true;
    if (!runs_of) return false;
    // Holds in memory are tested first, so the ledgers are read only for a path that no job of
    // this run holds.
    if (!running_runs) running_runs = paths_of_running_runs(*runs_of);
    const fs::path normal = p.lexically_normal();
    for (const auto& held : *running_runs) {
      auto rel = normal.lexically_relative(held);
      if (!rel.empty() && *rel.begin() != "..") return true;
    }
    return false;
  }
};

struct Entry {
  Kind kind;
  std::uint64_t size = 0;
  fs::file_time_type mtime{};
};

// Classifies without following links; links, other devices (mount points) and paths in use are skipped.
Entry classify(const Kept& kept, const fs::path& p, dev_t parent_dev) {
  struct stat st {};
  // lstat describes the entry itself, so a link is seen as a link. A mount point shows a device
  // other than its parent's. The check against kept paths comes last because it is the costly one.
  if (lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_dev != parent_dev || kept(p)) return {Kind::Skip, 0, {}};
  std::error_code ec;
  auto mtime = fs::last_write_time(p, ec);
  // Without a time the age is unknown, so the entry stays.
  if (ec) return {Kind::Skip, 0, {}};
  if (S_ISDIR(st.st_mode)) return {Kind::Folder, 0, mtime};
  return {Kind::File, static_cast<std::uint64_t>(st.st_size), mtime};
}

void judge_file(const fs::path& p, const Entry& e, fs::file_time_type cutoff, TempPruneStats& stats) {
  // A file written exactly at the cutoff is old enough to go.
  if (e.mtime > cutoff) return;
  std::error_code ec;
  // remove answers false without an error when the file is already gone, so only deletions made
  // here are counted.
  if (fs::remove(p, ec) && !ec) {
    stats.files++;
    stats.reclaimed_bytes += e.size;
  }
}

std::optional<dev_t> device_of(const fs::path& p) {
  struct stat st {};
  // Follows links, unlike classify: a starting folder that is itself a link is measured by the
  // device its entries lie on.
  if (stat(p.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

std::optional<std::string> prune_tree(const Kept& kept, const fs::path& folder, fs::file_time_type cutoff, TempPruneStats& stats,
                                      bool remove_if_empty);

}  // namespace

bool dir_is_empty(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened counts as not empty, so it is not removed.
  return !ec && it == fs::directory_iterator();
}

std::optional<std::string> prune_tree_older_than(const PathsInUse& in_use, const fs::path& folder, fs::file_time_type cutoff, TempPruneStats& stats,
                                                 bool remove_if_empty) {
  // No cache folder is passed, so only the holds in `in_use` protect entries here; the run ledgers
  // are not read.
  return prune_tree(Kept{in_use, {}}, folder, cutoff, stats, remove_if_empty);
}

namespace {

std::optional<std::string> prune_tree(const Kept& kept, const fs::path& folder, fs::file_time_type cutoff, TempPruneStats& stats,
                                      bool remove_if_empty) {
  std::error_code ec;
  // Read before the loop, because deleting an entry renews the folder's own write time. A folder
  // and its file both last written three days ago thus go together under a one-day cutoff. If the
  // time cannot be read, the folder stays.
  auto own_mtime = fs::last_write_time(folder, ec);
  bool old = !ec && own_mtime <= cutoff;
  auto dev = device_of(folder);
  fs::directory_iterator it(folder, ec);
  // Only a folder that cannot be opened or measured yields a message; an error later in the
  // listing just ends the loop.
  if (ec || !dev) return ec ? ec.message() : std::string("cannot read folder");
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    Entry e = classify(kept, p, *dev);
    // The message of an unreadable subfolder is dropped, so its siblings are still pruned.
    if (e.kind == Kind::Folder) prune_tree(kept, p, cutoff, stats, true);
    else if (e.kind == Kind::File) judge_file(p, e, cutoff, stats);
  }
  if (remove_if_empty && old && dir_is_empty(folder)) {
    // This removal is not recursive: a file created since the emptiness check makes it fail, and
    // the folder stays.
    if (fs::remove(folder, ec) && !ec) stats.dirs++;
  }
  return std::nullopt;
}

}  // namespace

void prune_entries_older_than(const PathsInUse& in_use, const fs::path& folder, fs::file_time_type cutoff, TempPruneStats& stats) {
  std::error_code ec;
  if (!fs::exists(folder, ec) || ec) return;
  // The working folder itself stays, even when everything in it went.
  prune_tree_older_than(in_use, folder, cutoff, stats, false);
}

void prune_cache_dir(const PathsInUse& in_use, const fs::path& app_data_dir, TempPruneStats& stats) {
  fs::path cache = app_data_dir / ".tavro" / "cache";
  auto dev = device_of(cache);
  if (!dev) return;
  std::error_code ec;
  fs::directory_iterator it(cache, ec);
  if (ec) return;
  // Both cutoffs are taken once, so a long walk measures all entries against the same moment.
  auto day = cutoff_for(kOneDay);
  auto week = cutoff_for(kSevenDays);
  // What the runs still running (a command line beside the window, a long job) list in their
  // ledgers is theirs, however old.
  const Kept kept{in_use, cache};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    // The run ledgers: a start ends what those of gone runs list and then removes them, whatever
    // their age; those of running runs stay.
    if (p.filename() == "runs") continue;
    Entry e = classify(kept, p, *dev);
    // Folders directly in the cache stay even when emptied, while those deeper down may go: for
    // "cache/x/y/old.bin", "y" can be removed but "x" remains.
    if (e.kind == Kind::Folder) prune_tree(kept, p, p.filename() == "ingest" ? week : day, stats, false);
    else if (e.kind == Kind::File) judge_file(p, e, day, stats);
  }
}

void prune_all(const PathsInUse& in_use, const fs::path& app_data_dir, TempPruneStats& stats) {
  prune_cache_dir(in_use, app_data_dir, stats);
  prune_entries_older_than(in_use, app_data_dir / ".tavro" / "temp", cutoff_for(kSevenDays), stats);
  for (const char* name : {"temp", "pipeline_temp", "alpha_temp"}) prune_entries_older_than(in_use, app_data_dir / name, cutoff_for(kOneDay), stats);
}

TempPruneStats prune_stale_temp_data(PruneThrottle& throttle, const PathsInUse& in_use, const AppDataDir& app_data_dir) {
  TempPruneStats stats;
  // Force skips the interval but not the check for a running prune.
  if (!throttle.due(std::chrono::nanoseconds(0), true)) return stats;
  auto dir = app_data_dir();
  if (!dir) {
    // due() has already marked a prune as running, so leaving without this would block all later
    // ones.
    throttle.finished();
    throw std::runtime_error("unknown path: the application data folder cannot be resolved");
  }
  prune_all(in_use, *dir, stats);
  throttle.finished();
  return stats;
}

bool maybe_spawn_background_prune(runtime::AsyncRuntime& runtime, PruneThrottle& throttle, const PathsInUse& in_use,
                                  const AppDataDir& app_data_dir, std::chrono::nanoseconds interval) {
  if (!throttle.due(interval, false)) return false;
  try {
    // The resolver is copied because the thread may run after the caller's argument is gone; the
    // throttle and the record are only referenced.
    runtime.start_thread("temp-prune", [&throttle, &in_use, app_data_dir] {
      // An unresolved folder ends this prune quietly, where the start-up prune throws.
      if (auto dir = app_data_dir()) {
        TempPruneStats stats;
        prune_all(in_use, *dir, stats);
        if (stats.files || stats.dirs)
          runtime::log_target("app_lib::core::cache_cleanup")
              ->info("Background temp prune complete: files={}, dirs={}, reclaimed={} bytes", stats.files, stats.dirs,
                     stats.reclaimed_bytes);
      }
      throttle.finished();
    });
  } catch (...) {
    throttle.finished();  // a prune that never started does not hold the next one back
    throw;
  }
  return true;
}

}  // namespace tavro::cache_cleanup

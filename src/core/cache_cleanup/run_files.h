// Files and folders that one run of the application creates for itself (a job's cache folder, a
// pipeline run's parameter file) and that must not outlive it.
//
// Each is recorded in memory and in a ledger of the run, "<cache>/runs/<pid>-<start time>", one
// path per line relative to the cache folder. The exit path removes what the run still owns
// (remove_run_files); a start removes what the ledgers of runs whose process is gone still list
// (remove_orphaned_run_files), so a run that was killed leaves nothing behind for long. Only paths
// inside the cache folder are ever removed, and temporary files that a run recorded by their
// absolute path (RunTempFile).
#pragma once

#include "platform/process/path_ledger.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tavro::cache_cleanup {

// This run's records of the files it makes for itself: the listings of its ledgers, the cache
// folders whose ledgers it keeps, and where its temporary files outside the cache folder are
// recorded. The application context owns one and hands it down; it outlives every RunFile.
class RunFileRecords {
 public:
  RunFileRecords() = default;
  RunFileRecords(const RunFileRecords&) = delete;
  RunFileRecords& operator=(const RunFileRecords&) = delete;

  // Where this run records its temporary files outside the cache folder (RunTempFile): the ledger
  // of `cache_dir`. Set once at start-up; before that, such files are not recorded.
  void set_temp_file_ledger(const std::filesystem::path& cache_dir);

  // Removes every path this run still owns, and the run's ledgers. For the exit path.
  void remove_run_files() noexcept;

 private:
  friend class RunFile;
  friend class RunTempFile;
  // This run's ledger of `cache_dir`, remembered for the exit path.
  std::filesystem::path own_ledger(const std::filesystem::path& cache_dir);

  process::LedgerBook book_;
  std::mutex mutex_;
  std::set<std::filesystem::path> caches_;                  // whose ledgers this run has kept
  std::optional<std::filesystem::path> temp_file_cache_;    // whose ledger holds the temporary files outside it
};

// Owns `path` (inside `cache_dir`) for this run while it lives; when it goes, the path is
// forgotten (its owner removes it). A path outside `cache_dir` is not recorded.
class RunFile {
 public:
  RunFile(RunFileRecords& records, std::filesystem::path cache_dir, std::filesystem::path path);

 private:
  std::optional<process::LedgerListing> listing_;
};

// Owns a temporary file outside the cache folder (a download's partial file beside its destination)
// for this run while it lives; when it goes, the file is forgotten (its owner renames or removes
// it). Only a name of the form ".<word>-<uuid>.tmp" is recorded; the exit path and a later start
// remove such a file only while it is a regular file reached through no link.
class RunTempFile {
 public:
  RunTempFile(RunFileRecords& records, std::filesystem::path path);

 private:
  std::optional<process::LedgerListing> listing_;
};

// The folder of the run ledgers of `cache_dir`, "<cache_dir>/runs" (the child ledgers lie there too).
std::filesystem::path run_ledger_dir(const std::filesystem::path& cache_dir);

// Whether a clean-up may remove a file at this absolute place (the page's roots: the application's
// folders and what the user handed over).
using PlaceCheck = std::function<bool(const std::filesystem::path&)>;

// Removes the paths listed by ledgers in "<cache_dir>/runs" whose process no longer runs, and those
// ledgers (as many a call as process::gone_run_ledgers_in takes, the rest at later starts). A
// ledger is not trusted: only what a run can have recorded is removed (a relative path below the
// cache folder, a temporary file of a run's own name in a place `may_remove` admits), and
// never through a link. Answers how many paths were removed.
std::size_t remove_orphaned_run_files(const std::filesystem::path& cache_dir, const PlaceCheck& may_remove) noexcept;

// The paths inside `cache_dir` that ledgers of runs still running list (this run's among them),
// whatever their age: a prune of the cache folder leaves them alone.
std::vector<std::filesystem::path> paths_of_running_runs(const std::filesystem::path& cache_dir) noexcept;

}  // namespace tavro::cache_cleanup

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
#include <optional>
#include <vector>

namespace tavro::cache_cleanup {

// Owns `path` (inside `cache_dir`) for this run while it lives; when it goes, the path is
// forgotten (its owner removes it). A path outside `cache_dir` is not recorded.
class RunFile {
 public:
  RunFile(std::filesystem::path cache_dir, std::filesystem::path path);

 private:
  std::optional<process::LedgerListing> listing_;
};

// Where this run records its temporary files outside the cache folder (RunTempFile): the ledger of
// `cache_dir`. Set once at start-up; before that, such files are not recorded.
void set_temp_file_ledger(const std::filesystem::path& cache_dir);

// Owns a temporary file outside the cache folder (a download's partial file beside its destination)
// for this run while it lives; when it goes, the file is forgotten (its owner renames or removes
// it). The exit path and a later start remove such a file only while it is a regular file whose
// name begins with "." and ends in ".tmp".
class RunTempFile {
 public:
  explicit RunTempFile(std::filesystem::path path);

 private:
  std::optional<process::LedgerListing> listing_;
};

// Removes every path this run still owns, and the run's ledgers. For the exit path.
void remove_run_files() noexcept;

// Removes the paths listed by ledgers in "<cache_dir>/runs" whose process no longer runs, and those
// ledgers. Answers how many paths were removed.
std::size_t remove_orphaned_run_files(const std::filesystem::path& cache_dir) noexcept;

// The paths inside `cache_dir` that ledgers of runs still running list (this run's among them),
// whatever their age: a prune of the cache folder leaves them alone.
std::vector<std::filesystem::path> paths_of_running_runs(const std::filesystem::path& cache_dir) noexcept;

}  // namespace tavro::cache_cleanup

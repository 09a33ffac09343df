// The per-job cache folder: "<app data>/.tavro/cache/jobs/<random UUID>", holding a job's
// intermediate files (converted GIF, trimmed input, extracted subtitles). It is created before
// the input is prepared, kept out of every prune while the job runs, and removed with everything
// in it when the job ends, whatever its outcome.
#pragma once

#include "core/cache_cleanup/paths_in_use.h"
#include "core/cache_cleanup/run_files.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::jobs {

// "<app data>/.tavro/cache".
std::filesystem::path shared_cache_dir(const std::filesystem::path& app_data_dir);

// Creates "<cache>/jobs" ("Failed to create jobs cache root: " + cause) and a new folder named by
// a random UUID inside it ("Failed to create job cache dir: " + cause); answers the new folder.
// Throws JobError.
std::filesystem::path create_job_cache_dir(const std::filesystem::path& cache_dir);

// Removes the folder and everything in it. A failure only writes
// "[<label>] Warning: could not remove job cache <path>: <cause>" to standard error.
void remove_job_cache_dir(const std::filesystem::path& dir, const std::string& label);

// A job's cache folder for the lifetime of the object: held against the prune from its creation,
// removed (see remove_job_cache_dir) on destruction.
class JobCacheDir {
 public:
  // Creates "<cache>" with missing parents (`cache_failure_prefix` + cause when that fails, when
  // given; otherwise its failure is left to the "jobs" folder's text), then the job's folder.
  JobCacheDir(cache_cleanup::PathsInUse& paths_in_use, cache_cleanup::RunFileRecords* run_files,
              const std::filesystem::path& cache_dir, std::string label, const std::optional<std::string>& cache_failure_prefix);
  ~JobCacheDir();
  JobCacheDir(const JobCacheDir&) = delete;
  JobCacheDir& operator=(const JobCacheDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string label_;
  std::optional<cache_cleanup::PathInUse> held_;
  std::optional<cache_cleanup::RunFile> owned_;  // removed by the exit path when the job is still running
};

}  // namespace tavro::jobs

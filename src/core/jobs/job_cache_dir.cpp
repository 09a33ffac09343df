/*
 * Manages the folder that holds a job's intermediate files, from a fresh name to its removal.
 * JobCacheDir picks the path, takes the hold on it, records it when records are given, and only
 * then creates it. Creation failures throw a JobError, whereas a failed removal is only logged,
 * because it happens while a job is ending.
 */
#include "core/jobs/job_cache_dir.h"
#include "base/runtime/log_facility.h"

#include "core/jobs/job_error.h"
#include "core/pipeline/pipeline_job_factory.h"

#include <system_error>

namespace tavro::jobs {

namespace fs = std::filesystem;

namespace {

void make_job_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (ec) throw JobError("Failed to create jobs cache root: " + ec.message());
  fs::create_directories(folder, ec);
  if (ec) throw JobError("Failed to create job cache dir: " + ec.message());
}

}  // namespace

fs::path shared_cache_dir(const fs::path& app_data_dir) { return app_data_dir / ".tavro" / "cache"; }

// The folder comes back without a hold against prunes and without automatic removal; a caller that
// wants both uses JobCacheDir.
fs::path create_job_cache_dir(const fs::path& cache_dir) {
  fs::path folder = cache_dir / "jobs" / pipeline::new_job_id();
  make_job_folder(folder);
  return folder;
}

void remove_job_cache_dir(const fs::path& dir, const std::string& label) {
  // The error_code form reports a failure without a filesystem exception, which matters because
  // the destructor calls this. A folder that is already gone counts as no error.
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec)
    runtime::error_line("app_lib::commands::jobs", spdlog::level::warn,
                        "[" + label + "] Warning: could not remove job cache " + dir.string() + ": " + ec.message());
}

JobCacheDir::JobCacheDir(cache_cleanup::PathsInUse& paths_in_use, cache_cleanup::RunFileRecords* run_files,
                         const fs::path& cache_dir, std::string label, const std::optional<std::string>& cache_failure_prefix)
    : label_(std::move(label)) {
  if (cache_failure_prefix) {
    std::error_code ec;
    fs::create_directories(cache_dir, ec);
    if (ec) throw JobError(*cache_failure_prefix + ec.message());
  }
  path_ = cache_dir / "jobs" / pipeline::new_job_id();
  // Held before it exists, so that no prune running meanwhile sees it as an old empty folder.
  held_.emplace(paths_in_use, path_);
  if (run_files) owned_.emplace(*run_files, cache_dir, path_);
  // If this throws, the destructor body does not run, but held_ and owned_ are already constructed
  // and are still destroyed, so the path does not stay held.
  make_job_folder(path_);
}

// The folder is removed before the members are destroyed, so the hold in held_ lasts until the
// removal has finished.
JobCacheDir::~JobCacheDir() { remove_job_cache_dir(path_, label_); }

}  // namespace tavro::jobs

#include "core/jobs/job_path_guard.h"

#include "core/files/file_access_guard.h"
#include "core/files/file_error.h"
#include "core/jobs/job_error.h"
#include "core/files/path_grants.h"
#include "core/pipeline/run_pipeline_job.h"

#include <filesystem>

namespace tavro::jobs {

namespace {

// A relative path is checked as the job would use it: below the working folder, which is no root.
std::string as_job_uses_it(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

}  // namespace

void guard_job_paths(files::PathGrants& grants, const JobPaths& paths, const std::string& failure_prefix) {
  try {
    // A missing input inside an allowed place is left to the job, which reports it in its own words.
    for (const auto& path : paths.reads)
      files::resolve_allowed_existing_path(grants, as_job_uses_it(path), files::Missing::PassThrough);
    if (paths.output_dir) files::resolve_allowed_output_folder(grants, as_job_uses_it(*paths.output_dir));
    // A folder still to be made holds no link yet: the job makes it.
    if (paths.output_file) {
      const std::string output = as_job_uses_it(*paths.output_file);
      files::resolve_allowed_output_target(grants, output, files::Missing::PassThrough);
      // The job writes under the partial name first, which a stop leaves for a resume to read: it
      // is the job's own as its output is. One that is already there and not the page's stays so.
      try {
        files::resolve_allowed_output_target(grants, pipeline::partial_output_path(output).string(),
                                             files::Missing::PassThrough);
      } catch (const files::FileError&) {
      }
    }
  } catch (const files::FileError& e) {
    throw JobError(failure_prefix + e.what());
  }
}

std::optional<std::string> read_refusal(files::PathGrants& grants, const std::string& path) {
  try {
    files::resolve_allowed_existing_path(grants, as_job_uses_it(path), files::Missing::PassThrough);
    return std::nullopt;
  } catch (const files::FileError& e) {
    return std::string(e.what());
  }
}

}  // namespace tavro::jobs

// The paths a job request from the page names pass the file-access guard before the job starts:
// every file it reads must lie in an allowed root or have been handed over by the user, its
// output folder must lie (or be created) inside such a place, not reached through a link that
// leads out, or be the folder of a file the user handed over, where its output must be a new file
// named after that file (files::resolve_allowed_output_target), and its output file must not be a
// link, which the write would follow wherever it points. Jobs that local programs submit through the integration server take another road and
// are not checked here.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavro::files {
class PathGrants;
}

namespace tavro::jobs {

struct JobPaths {
  std::vector<std::string> reads;
  // None when the command refuses a blank folder itself, before this check would.
  std::optional<std::string> output_dir;
  // The file the job writes (in that folder); none when its name is left for the job to refuse.
  std::optional<std::string> output_file;
};

// Throws JobError(failure_prefix + the guard's text) for the first path the page may not use, with
// the files and folders the user granted the page.
void guard_job_paths(files::PathGrants& grants, const JobPaths& paths, const std::string& failure_prefix);

// Nothing when the page may read `path` (as a job reads it), else the guard's text.
std::optional<std::string> read_refusal(files::PathGrants& grants, const std::string& path);

}  // namespace tavro::jobs

// The partial outputs of pipeline runs ("<stem>.partial<.ext>" beside a job's output) that outlive
// their run.
//
// While FFmpeg writes one, the run lists it in a ledger of its own,
// "<app data>/.tavro/partials/<pid>-<start time>", one absolute path a line. A run that ends in order
// forgets it: the file is then the finished output (renamed), gone (a failed run), or a readable
// partial output that the run hands over as left behind (a stop, the exit, a short output). A run
// killed outright keeps its ledger, and the next start settles what it lists: a partial that holds
// readable video is left behind for a resume, anything else goes, so that no file remains that
// cannot be opened.
//
// The partial outputs left behind are listed in "<app data>/.tavro/partials/left"; the newest of them that
// still exists answers get_latest_partial_output.
#pragma once

#include "core/pipeline/media_tools.h"
#include "platform/process/path_ledger.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace tavro::pipeline {

// "<tavro folder>/partials": beside the cache folder, out of the way of its prune. The tavro folder
// is ".tavro" in the application data folder.
std::filesystem::path partial_ledger_dir(const std::filesystem::path& tavro_dir);

// Whether the file's name has the form of a partial output ("x.partial" or "x.partial.ext").
bool is_partial_output_name(const std::filesystem::path& path);

// Lists `partial` in this run's ledger in `tavro_dir` while it lives.
class WritingPartialOutput {
 public:
  WritingPartialOutput(const std::filesystem::path& tavro_dir, std::filesystem::path partial);

 private:
  std::optional<process::LedgerListing> listing_;
};

// Records `partial` as left behind for a resume (never throws).
void note_partial_output_left(const std::filesystem::path& tavro_dir, const std::filesystem::path& partial) noexcept;

// The newest partial output left behind that still exists as a regular file; nothing without one.
std::optional<std::filesystem::path> latest_partial_output_left(const std::filesystem::path& tavro_dir) noexcept;

struct SettledPartialOutputs {
  std::vector<std::filesystem::path> kept;     // readable video: left behind for a resume
  std::vector<std::filesystem::path> removed;  // unreadable or without video: deleted
};

// Settles the partial outputs that ledgers of runs no longer running list, then removes those
// ledgers. Only regular files with a partial output's name are ever deleted (a link is never
// followed). For the start-up.
SettledPartialOutputs settle_partial_outputs_of_gone_runs(const std::filesystem::path& tavro_dir,
                                                         const MediaTools& tools) noexcept;

}  // namespace tavro::pipeline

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
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace tavro::pipeline {

// "<tavro folder>/partials": beside the cache folder, out of the way of its prune. The tavro folder
// is ".tavro" in the application data folder.
std::filesystem::path partial_ledger_dir(const std::filesystem::path& tavro_dir);

// Whether a file at this absolute place may be acted on (the page's roots: the application's
// folders and what the user handed over).
using PlaceCheck = std::function<bool(const std::filesystem::path&)>;

// Whether the file's name has the form of a partial output ("x.partial", "x.partial.ext", or a
// checked write's "x.partial-<pid>.ext").
bool is_partial_output_name(const std::filesystem::path& path);

// This run's state behind its partial-output records: the listings of the partial outputs being
// written and the lock of the list of those left behind. The application context owns one and
// hands it down; it outlives every listing.
class PartialOutputRecords {
 public:
  PartialOutputRecords() = default;
  PartialOutputRecords(const PartialOutputRecords&) = delete;
  PartialOutputRecords& operator=(const PartialOutputRecords&) = delete;

  // Where this run lists the partial outputs it writes, for the tavro folder `tavro_dir`.
  process::LedgerPlace place(const std::filesystem::path& tavro_dir);
  // Held while the list of partial outputs left behind is read or rewritten.
  std::mutex& left_mutex() { return left_mutex_; }

 private:
  process::LedgerBook book_;
  std::mutex left_mutex_;  // guards the list of partial outputs left behind
};

// Lists `partial` in this run's ledger in `tavro_dir` while it lives.
class WritingPartialOutput {
 public:
  WritingPartialOutput(PartialOutputRecords& records, const std::filesystem::path& tavro_dir, std::filesystem::path partial);

 private:
  std::optional<process::LedgerListing> listing_;
};

// Records `partial` as left behind for a resume (never throws).
void note_partial_output_left(PartialOutputRecords& records, const std::filesystem::path& tavro_dir,
                              const std::filesystem::path& partial) noexcept;

// The newest partial output left behind that still exists as a regular file in a place `allowed`
// admits; nothing without one.
std::optional<std::filesystem::path> latest_partial_output_left(PartialOutputRecords& records, const std::filesystem::path& tavro_dir,
                                                                const PlaceCheck& allowed) noexcept;

struct SettledPartialOutputs {
  std::vector<std::filesystem::path> kept;     // readable video: left behind for a resume
  std::vector<std::filesystem::path> removed;  // unreadable or without video: deleted
};

// Settles the partial outputs that ledgers of runs no longer running list, then removes those
// ledgers (as many a call as process::gone_run_ledgers_in takes, the rest at later starts). A
// ledger is not trusted: only regular files with a partial output's name in a place
// `allowed` admits are kept or deleted, and none through a link. For the start-up.
SettledPartialOutputs settle_partial_outputs_of_gone_runs(PartialOutputRecords& records, const std::filesystem::path& tavro_dir,
                                                         const MediaTools& tools, const PlaceCheck& allowed) noexcept;

}  // namespace tavro::pipeline

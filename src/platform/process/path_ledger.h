// The run ledgers' files: a text file named by its run ("<folder>/<pid>-<start time><suffix>",
// run_name.h) with one entry a line, each line ended by a line break. A run that is killed leaves its
// ledgers behind; the next start settles what the ledgers of gone runs list and removes them.
//
// The ledgers of paths (the run files of the cache folder, the partial outputs being written) list
// one path a line while an owner of each lives (LedgerListing); the child ledger lists
// "<pid> <start time>" lines through the same reading, writing and search.
#pragma once

#include "platform/atomic_file.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::process {

// The lines of a ledger, in order. A missing or unreadable file has none; empty lines are passed
// over, and so are damaged ones (a NUL byte: no path or number holds one, a file system may leave
// them after a crash); a last line without its line break counts.
std::vector<std::string> read_ledger_lines(const std::filesystem::path& file);

// Writes `lines` over `file`, each followed by a line break, through the atomic write (a reader
// sees the old ledger or the new one whole). Throws platform::FileStepError.
void write_ledger_lines(const std::filesystem::path& file, const std::vector<std::string>& lines,
                        platform::AtomicWriteOptions options = {});

// A list of paths, one a line: with paths, written as above into its folder (made when missing);
// with none, the file is removed, and its folder when nothing else is left there. A path with a
// line break is left out. Throws platform::FileStepError.
void write_path_list(const std::filesystem::path& file, const std::vector<std::filesystem::path>& paths,
                     platform::AtomicWriteOptions options = {});

// A file in a folder of ledgers.
struct RunLedgerFile {
  std::filesystem::path file;
  bool gone = false;        // its run is neither this one nor a process that still runs
  bool unfinished = false;  // the temporary file of a write, under way or cut short: never read
};

// The ledgers in `folder` named "<run name><suffix>", with the temporary files of their writes
// (the atomic write's unique names, and an older build's "<name>.tmp"), in no order. Any other file
// is not listed; a missing folder lists nothing.
std::vector<RunLedgerFile> run_ledgers_in(const std::filesystem::path& folder, std::string_view suffix = {});

// This run's listing of `path` in the path ledger `file` while it lives: the first listing of a
// path writes the ledger with it, the end of the last one rewrites it without it, and a ledger
// left with no path is removed (write_path_list). Paths are listed in their sorted order; a path
// with a line break is never listed (it would read back as other paths). A ledger that cannot be
// written is logged: the run goes on, only a crash would leave the path to the owner's other
// clean-up. `options` are those of the ledger's writes (a ledger whose loss in a power cut costs
// nothing but a later clean-up is written without syncing).
class LedgerListing {
 public:
  LedgerListing(std::filesystem::path file, std::filesystem::path path, platform::AtomicWriteOptions options = {});
  ~LedgerListing();
  LedgerListing(const LedgerListing&) = delete;
  LedgerListing& operator=(const LedgerListing&) = delete;

 private:
  std::filesystem::path file_;
  std::filesystem::path path_;
  platform::AtomicWriteOptions options_;
};

// For the exit path: hands every path this run lists in `file` to `settle` (which removes what it
// names), forgets them and then removes the ledger (and its folder when empty). Listings that end
// later change nothing.
void close_ledger(const std::filesystem::path& file, const std::function<void(const std::filesystem::path&)>& settle);

}  // namespace tavro::process

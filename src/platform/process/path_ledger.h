// The run ledgers' files: a text file named by its run ("<folder>/<pid>-<start time><suffix>",
// run_name.h) with one entry a line, each line ended by a line break. A run that is killed leaves its
// ledgers behind; the next start settles what the ledgers of gone runs list and removes them.
//
// The ledgers of paths (the run files of the cache folder, the partial outputs being written) list
// one path a line while an owner of each lives (LedgerListing); the child ledger lists
// "<pid> <start time>" lines through the same reading, writing and search.
#pragma once

#include "platform/atomic_file.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::process {

// What a reading of a ledger takes at most: a run lists far fewer paths or children than this, so
// a longer ledger is not one a run wrote whole.
inline constexpr std::size_t kLedgerLinesRead = 4096;
inline constexpr std::size_t kLedgerBytesRead = 1 << 20;

// The lines of a ledger, in order. A missing or unreadable file has none; empty lines are passed
// over, and so are damaged ones (a NUL byte: no path or number holds one, a file system may leave
// them after a crash); a last line without its line break counts. Only the first kLedgerLinesRead
// lines within the first kLedgerBytesRead bytes are read; the log says when the rest was passed
// over. A link or anything but a regular file is not read.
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
  std::string run;          // the run's name, "<pid>-<start time>"
  bool gone = false;        // its run is neither this one nor a process that still runs
  bool unfinished = false;  // the temporary file of a write, under way or cut short: never read
};

// The ledgers in `folder` named "<run name><suffix>", with the temporary files of their writes
// (the atomic write's unique names, and an older build's "<name>.tmp"), in no order. Any other file
// is not listed; a missing folder, or a link in its place, lists nothing. The whole folder is read:
// a start reads the ones below instead.
std::vector<RunLedgerFile> run_ledgers_in(const std::filesystem::path& folder, std::string_view suffix = {});

// The ledgers "<run name><suffix>" in `folder` of this run and of the runs that still run (none is
// gone). A folder of more than a few hundred entries is not listed: the ledgers are looked up by
// their names from one listing of the processes, however many ledgers of gone runs it holds. The
// temporary files of their writes are not among them.
std::vector<RunLedgerFile> running_run_ledgers_in(const std::filesystem::path& folder, std::string_view suffix = {});

// What a start reads of the ledgers gone runs left in one folder at most: a run leaves one a kind,
// so far more is no history of crashes but a folder filled by someone else.
inline constexpr std::size_t kGoneLedgersRead = 40;

struct GoneRunLedgers {
  std::vector<RunLedgerFile> ledgers;  // at most kGoneLedgersRead, in no order
  bool more_left = false;              // the folder holds more ledgers of gone runs than were taken
};

// The ledgers of gone runs in `folder`, as run_ledgers_in finds them, up to the bound. The folder
// is read only as far as it takes to find them (and one more, which tells that more are left: the
// log says so, they stay for the next start), so a folder of thousands costs a start little more
// than one of a few; as each start settles and removes what it took, the folder drains over
// starts. Ledgers of running runs met on the way are passed over and do not count.
GoneRunLedgers gone_run_ledgers_in(const std::filesystem::path& folder, std::string_view suffix = {});

// The paths this run lists, by ledger file, with a count each (two owners may list one path): the
// state behind every listing. The application context owns one and hands it to the listings; it
// must outlive them.
class LedgerBook {
 public:
  LedgerBook() = default;
  LedgerBook(const LedgerBook&) = delete;
  LedgerBook& operator=(const LedgerBook&) = delete;

 private:
  friend class LedgerListing;
  friend void close_ledger(LedgerBook&, const std::filesystem::path&,
                           const std::function<void(const std::filesystem::path&)>&);
  std::mutex mutex_;
  std::map<std::filesystem::path, std::map<std::filesystem::path, int>> by_ledger_;
};

// Where a run lists one kind of path: the book of its listings and the ledger file. Empty (no
// book): nothing is listed.
struct LedgerPlace {
  LedgerBook* book = nullptr;
  std::filesystem::path file;
};

// This run's listing of `path` in the path ledger `file` (kept in `book`) while it lives: the first listing of a
// path writes the ledger with it, the end of the last one rewrites it without it, and a ledger
// left with no path is removed (write_path_list). Paths are listed in their sorted order; a path
// with a line break is never listed (it would read back as other paths). A ledger that cannot be
// written is logged: the run goes on, only a crash would leave the path to the owner's other
// clean-up. `options` are those of the ledger's writes (a ledger whose loss in a power cut costs
// nothing but a later clean-up is written without syncing).
class LedgerListing {
 public:
  LedgerListing(LedgerBook& book, std::filesystem::path file, std::filesystem::path path,
                platform::AtomicWriteOptions options = {});
  ~LedgerListing();
  LedgerListing(const LedgerListing&) = delete;
  LedgerListing& operator=(const LedgerListing&) = delete;

 private:
  LedgerBook* book_ = nullptr;
  std::filesystem::path file_;
  std::filesystem::path path_;
  platform::AtomicWriteOptions options_;
};

// For the exit path: hands every path this run lists in `file` to `settle` (which removes what it
// names), forgets them and then removes the ledger (and its folder when empty). Listings that end
// later change nothing.
void close_ledger(LedgerBook& book, const std::filesystem::path& file,
                  const std::function<void(const std::filesystem::path&)>& settle);

}  // namespace tavro::process

#include "platform/process/path_ledger.h"

#include "base/runtime/log_facility.h"
#include "platform/process/live_runs.h"
#include "platform/process/process_tree.h"
#include "platform/process/run_name.h"
#include "platform/process/unique_fd.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace tavro::process {

namespace fs = std::filesystem;

namespace {

bool listable(const fs::path& path) { return path.string().find('\n') == std::string::npos; }

// "<pid>-<start time>", both whole numbers and the pid above 0.
bool is_run_name(std::string_view name) {
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return false;
  const std::string_view pid = name.substr(0, dash), start = name.substr(dash + 1);
  const auto digits = [](std::string_view text) { return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }); };
  return digits(pid) && digits(start) && pid.find_first_not_of('0') != std::string_view::npos;
}

void remove_with_empty_folder(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  fs::remove(file.parent_path(), ec);  // only when nothing else is left there
}

// Holds the book's lock.
void rewrite(const fs::path& file, const std::map<fs::path, int>& paths, const platform::AtomicWriteOptions& options) {
  std::vector<fs::path> list;
  list.reserve(paths.size());
  for (const auto& [path, _] : paths) list.push_back(path);
  try {
    write_path_list(file, list, options);
  } catch (const platform::FileStepError& e) {
    runtime::log_target("app_lib::platform::process")->warn("cannot write the run ledger " + file.string() + ": " + e.cause());
  }
}

// Opens a ledger to read: never through a link, without waiting on a pipe put in its place, and
// without touching its access time (a ledger read at a start is mostly removed right after, and an
// access time costs a write to the disk's journal). Only the owner may ask for the last: another
// user's file is opened without it.
UniqueFd open_ledger(const fs::path& file) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(file.c_str(), kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::open(file.c_str(), kFlags);
  UniqueFd opened(fd);
  struct stat st{};
  if (opened && (::fstat(opened.get(), &st) != 0 || !S_ISREG(st.st_mode))) opened.reset();
  return opened;
}

}  // namespace

std::vector<std::string> read_ledger_lines(const fs::path& file) {
  std::vector<std::string> lines;
  const UniqueFd fd = open_ledger(file);
  if (!fd) return lines;
  // Read a piece at a time: a ledger is mostly a few lines, the bound a mebibyte (one byte past it
  // tells a longer file).
  std::string text;
  std::array<char, 1 << 14> piece;
  while (text.size() <= kLedgerBytesRead) {
    const ssize_t got = ::read(fd.get(), piece.data(), std::min(piece.size(), kLedgerBytesRead + 1 - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(piece.data(), static_cast<std::size_t>(got));
  }
  bool cut = text.size() > kLedgerBytesRead;
  if (cut) text.resize(kLedgerBytesRead);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      if (cut) break;  // a line cut by the bound is not a line
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.find('\0') != std::string::npos) continue;
    if (lines.size() == kLedgerLinesRead) {
      cut = true;
      break;
    }
    lines.push_back(std::move(line));
  }
  if (cut)
    runtime::log_target("app_lib::platform::process")
        ->warn("passed over the rest of the ledger " + file.string() + ": only its first " + std::to_string(lines.size()) +
               " lines are read");
  return lines;
}

void write_ledger_lines(const fs::path& file, const std::vector<std::string>& lines, platform::AtomicWriteOptions options) {
  std::string text;
  for (const auto& line : lines) text += line + '\n';
  platform::write_file_atomically(file, text, options);
}

void write_path_list(const fs::path& file, const std::vector<fs::path>& paths, platform::AtomicWriteOptions options) {
  std::vector<std::string> lines;
  for (const auto& p : paths)
    if (listable(p)) lines.push_back(p.string());
  if (lines.empty()) return remove_with_empty_folder(file);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  write_ledger_lines(file, lines, options);
}

namespace {

// An entry of a folder of ledgers, by its name alone: its path is built only for a ledger taken.
struct LedgerEntry {
  std::string entry;  // the file's name in the folder
  std::string run;    // the run's name, "<pid>-<start time>"
  bool unfinished = false;
};

// The name of a folder's entry as a ledger "<run name><suffix>" (or a write's temporary file of
// one); nothing for any other name.
std::optional<LedgerEntry> ledger_entry(std::string_view entry, std::string_view suffix) {
  std::string name(entry);
  bool unfinished = true;
  if (auto written = platform::target_name_of_temp(name)) name = std::move(*written);
  else if (name.size() > 4 && name.ends_with(".tmp")) name.resize(name.size() - 4);
  else unfinished = false;
  if (!name.ends_with(suffix)) return std::nullopt;
  name.resize(name.size() - suffix.size());
  if (!is_run_name(name)) return std::nullopt;
  return LedgerEntry{std::string(entry), std::move(name), unfinished};
}

// A folder of ledgers read one entry at a time, in directory order, a small piece of the folder a
// call of the kernel: a reader that stops early has not paid for the rest of the folder (the
// kernel's work grows with the entries it hands over, and the C library's reading takes a buffer
// of hundreds of them). A missing folder, or a link in its place (it leads elsewhere: nothing there
// is a ledger of this application), has no entries.
class LedgerFolder {
 public:
  explicit LedgerFolder(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}

  explicit operator bool() const { return static_cast<bool>(fd_); }
  // How many entries, of any name, were read so far.
  std::size_t entries_read() const { return read_; }

  // The next ledger named "<run name><suffix>" (or a write's temporary file of one); nothing once
  // the folder is read through.
  std::optional<LedgerEntry> next(std::string_view suffix) {
    while (fd_) {
      if (at_ == filled_) {
        const ssize_t got = ::getdents64(fd_.get(), piece_.data(), piece_.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        at_ = 0;
        filled_ = static_cast<std::size_t>(got);
      }
      const auto* e = reinterpret_cast<const dirent64*>(piece_.data() + at_);
      at_ += e->d_reclen;
      ++read_;
      if (auto ledger = ledger_entry(e->d_name, suffix)) return ledger;
    }
    return std::nullopt;
  }

 private:
  UniqueFd fd_;
  alignas(dirent64) std::array<char, 4096> piece_{};
  std::size_t at_ = 0, filled_ = 0, read_ = 0;
};

// Whether the runs of ledger entries are gone: this run never is, another one is when the process
// table does not show it. The processes are listed once, when the check is made, and each name is
// answered from that list: only a run whose ledger was met before then is judged rightly (it had
// started by then).
class GoneCheck {
 public:
  bool gone(const LedgerEntry& ledger) { return ledger.run != own_ && !live_.alive(ledger.run); }

 private:
  std::string own_ = own_run_name();
  LiveRuns live_;
};

RunLedgerFile ledger_file(const fs::path& folder, LedgerEntry&& ledger, bool gone) {
  return RunLedgerFile{folder / ledger.entry, std::move(ledger.run), gone, ledger.unfinished};
}

}  // namespace

std::vector<RunLedgerFile> run_ledgers_in(const fs::path& folder, std::string_view suffix) {
  std::vector<LedgerEntry> entries;
  {
    LedgerFolder listing(folder);
    while (auto ledger = listing.next(suffix)) entries.push_back(std::move(*ledger));
  }
  std::vector<RunLedgerFile> found;
  GoneCheck check;
  found.reserve(entries.size());
  for (auto& ledger : entries) {
    const bool gone = check.gone(ledger);
    found.push_back(ledger_file(folder, std::move(ledger), gone));
  }
  return found;
}

// A folder of a few entries is read whole and its runs judged from the process table; a larger one
// is not read further: each running run's ledger is looked up by its name, made from a listing of
// every process with its start time, however many ledgers of gone runs the folder holds. Either way
// the processes are listed after the call began, so a run that wrote its ledger before is among
// them.
std::vector<RunLedgerFile> running_run_ledgers_in(const fs::path& folder, std::string_view suffix) {
  constexpr std::size_t kReadWhole = 256;
  std::vector<RunLedgerFile> found;
  {
    std::vector<LedgerEntry> entries;
    LedgerFolder listing(folder);
    if (!listing) return found;
    bool whole = false;
    while (!whole && listing.entries_read() <= kReadWhole)
      if (auto ledger = listing.next(suffix)) entries.push_back(std::move(*ledger));
      else whole = true;
    if (whole) {
      GoneCheck check;
      for (auto& ledger : entries)
        if (!ledger.unfinished && !check.gone(ledger)) found.push_back(ledger_file(folder, std::move(ledger), false));
      return found;
    }
  }
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return found;
  for (const auto& p : process_snapshot()) {
    if (p.state == 'Z') continue;
    std::string run = std::to_string(p.pid) + "-" + std::to_string(p.start_time);
    const std::string entry = run + std::string(suffix);
    struct stat st{};
    if (::fstatat(dir.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      found.push_back(RunLedgerFile{folder / entry, std::move(run), false, false});
  }
  return found;
}

GoneRunLedgers gone_run_ledgers_in(const fs::path& folder, std::string_view suffix) {
  GoneRunLedgers gone;
  // The folder is read only until the bound is met and one more ledger of a gone run shows there
  // are more: thousands of others cost nothing. The runs listed before the reading tell which
  // ledgers to pass over as their runs' (so a few running runs cannot use up the bound); a run
  // that started while the folder was read is not among them, so what was taken is judged again
  // from a listing made after the reading.
  std::vector<LedgerEntry> taken;
  {
    GoneCheck before;
    LedgerFolder listing(folder);
    while (auto ledger = listing.next(suffix)) {
      if (!before.gone(*ledger)) continue;
      if (taken.size() == kGoneLedgersRead) {
        gone.more_left = true;
        break;
      }
      taken.push_back(std::move(*ledger));
    }
  }
  if (!taken.empty()) {
    GoneCheck after;
    for (auto& ledger : taken)
      if (after.gone(ledger)) gone.ledgers.push_back(ledger_file(folder, std::move(ledger), true));
  }
  if (gone.more_left)
    runtime::log_target("app_lib::platform::process")
        ->warn("passed over more ledgers in " + folder.string() + ": a start reads at most " + std::to_string(kGoneLedgersRead) +
               " ledgers of gone runs, the next start goes on with the rest");
  return gone;
}

LedgerListing::LedgerListing(LedgerBook& book, fs::path file, fs::path path, platform::AtomicWriteOptions options)
    : options_(options) {
  if (!listable(path)) return;
  book_ = &book;
  file_ = std::move(file);
  path_ = std::move(path);
  std::lock_guard lock(book.mutex_);
  auto& paths = book.by_ledger_[file_];
  if (paths[path_]++ == 0) rewrite(file_, paths, options_);
}

LedgerListing::~LedgerListing() {
  if (!book_) return;
  std::lock_guard lock(book_->mutex_);
  auto& paths = book_->by_ledger_[file_];
  const auto it = paths.find(path_);
  if (it == paths.end() || --it->second > 0) return;  // closed by the exit path, or listed again
  paths.erase(it);
  rewrite(file_, paths, options_);
}

void close_ledger(LedgerBook& book, const fs::path& file, const std::function<void(const fs::path&)>& settle) {
  std::lock_guard lock(book.mutex_);
  auto& paths = book.by_ledger_[file];
  for (const auto& [path, _] : paths) settle(path);
  paths.clear();
  remove_with_empty_folder(file);
}

}  // namespace tavro::process

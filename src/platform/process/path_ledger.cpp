#include "platform/process/path_ledger.h"

#include "base/runtime/log_facility.h"
#include "platform/process/live_runs.h"
#include "platform/process/run_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <mutex>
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

}  // namespace

std::vector<std::string> read_ledger_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return lines;
  std::ifstream in(file, std::ios::binary);
  // Read a piece at a time: a ledger is mostly a few lines, the bound a mebibyte (one byte past it
  // tells a longer file).
  std::string text;
  std::array<char, 1 << 14> piece;
  while (text.size() <= kLedgerBytesRead) {
    in.read(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), kLedgerBytesRead + 1 - text.size())));
    if (in.gcount() <= 0) break;
    text.append(piece.data(), static_cast<std::size_t>(in.gcount()));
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

// The entries of `folder` named "<run name><suffix>" (or a write's temporary file of one), in
// directory order. A missing folder, or a link in its place (it leads elsewhere: nothing there is a
// ledger of this application), lists nothing.
std::vector<LedgerEntry> ledger_entries_in(const fs::path& folder, std::string_view suffix) {
  std::vector<LedgerEntry> found;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return found;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return found;
  }
  while (const dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    bool unfinished = true;
    if (auto written = platform::target_name_of_temp(name)) name = std::move(*written);
    else if (name.size() > 4 && name.ends_with(".tmp")) name.resize(name.size() - 4);
    else unfinished = false;
    if (!name.ends_with(suffix)) continue;
    name.resize(name.size() - suffix.size());
    if (!is_run_name(name)) continue;
    found.push_back(LedgerEntry{e->d_name, std::move(name), unfinished});
  }
  ::closedir(dir);
  return found;
}

// Whether the runs of ledger entries are gone: this run never is, another one is when the process
// table does not show it. The processes are listed once, after the entries were (a run whose ledger
// was met had started by then), and each name is answered from that list.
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
  std::vector<RunLedgerFile> found;
  auto entries = ledger_entries_in(folder, suffix);
  GoneCheck check;
  found.reserve(entries.size());
  for (auto& ledger : entries) {
    const bool gone = check.gone(ledger);
    found.push_back(ledger_file(folder, std::move(ledger), gone));
  }
  return found;
}

std::vector<RunLedgerFile> running_run_ledgers_in(const fs::path& folder, std::string_view suffix) {
  std::vector<RunLedgerFile> found;
  auto entries = ledger_entries_in(folder, suffix);
  GoneCheck check;
  for (auto& ledger : entries)
    if (!check.gone(ledger)) found.push_back(ledger_file(folder, std::move(ledger), false));
  return found;
}

GoneRunLedgers gone_run_ledgers_in(const fs::path& folder, std::string_view suffix) {
  GoneRunLedgers gone;
  auto entries = ledger_entries_in(folder, suffix);
  GoneCheck check;
  // Past the bound a ledger is only counted: whether its run is gone is not asked.
  for (auto& ledger : entries) {
    if (gone.ledgers.size() >= kGoneLedgersRead) ++gone.passed_over;
    else if (check.gone(ledger)) gone.ledgers.push_back(ledger_file(folder, std::move(ledger), true));
  }
  if (gone.passed_over)
    runtime::log_target("app_lib::platform::process")
        ->warn("passed over " + std::to_string(gone.passed_over) + " ledgers in " + folder.string() +
               ": a start reads at most " + std::to_string(kGoneLedgersRead) + " ledgers of gone runs, the next start the rest");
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

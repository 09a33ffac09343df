#include "platform/process/path_ledger.h"

#include "base/runtime/log_facility.h"
#include "platform/process/run_name.h"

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
  if (pid.find_first_not_of("0123456789") != std::string_view::npos) return false;
  if (start.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return pid.find_first_not_of('0') != std::string_view::npos;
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
  std::string text(kLedgerBytesRead + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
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

// Hands each ledger in `folder` named "<run name><suffix>" (or a write's temporary file of one) to
// `take`, with whether its run is gone when `check_gone` (asked of each) says to find out: each
// answer reads the process table.
template <typename CheckGone, typename Take>
void each_run_ledger(const fs::path& folder, std::string_view suffix, CheckGone&& check_gone, Take&& take) {
  const std::string own = own_run_name();
  std::error_code ec;
  // A link in the folder's place leads elsewhere: nothing there is a ledger of this application.
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    bool unfinished = true;
    if (auto written = platform::target_name_of_temp(name)) name = std::move(*written);
    else if (name.size() > 4 && name.ends_with(".tmp")) name.resize(name.size() - 4);
    else unfinished = false;
    if (!name.ends_with(suffix)) continue;
    name.resize(name.size() - suffix.size());
    if (!is_run_name(name)) continue;
    const bool gone = check_gone() && name != own && !run_name_alive(name);
    take(RunLedgerFile{it->path(), name, gone, unfinished});
  }
}

}  // namespace

std::vector<RunLedgerFile> run_ledgers_in(const fs::path& folder, std::string_view suffix) {
  std::vector<RunLedgerFile> found;
  each_run_ledger(folder, suffix, [] { return true; }, [&found](RunLedgerFile&& ledger) { found.push_back(std::move(ledger)); });
  return found;
}

GoneRunLedgers gone_run_ledgers_in(const fs::path& folder, std::string_view suffix) {
  GoneRunLedgers gone;
  // Past the bound a ledger is only counted: whether its run is gone is not asked.
  const auto room = [&gone] { return gone.ledgers.size() < kGoneLedgersRead; };
  each_run_ledger(folder, suffix, room, [&](RunLedgerFile&& ledger) {
    if (!room()) ++gone.passed_over;
    else if (ledger.gone) gone.ledgers.push_back(std::move(ledger));
  });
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

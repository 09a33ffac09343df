#include "core/cache_cleanup/run_files.h"

#include "base/runtime/log_facility.h"
#include "platform/atomic_file.h"
#include "platform/process/run_name.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavro::cache_cleanup {

namespace fs = std::filesystem;

namespace {

struct Ledger {
  std::map<fs::path, int> paths;  // relative to the cache folder; a count, as two owners may share one
};

struct RunFileRegistry {
  std::mutex mutex;
  std::map<fs::path, Ledger> by_cache;  // by cache folder
  std::optional<fs::path> temp_file_cache;  // whose ledger holds the temporary files outside it
};

RunFileRegistry& run_file_registry() {
  static auto* r = new RunFileRegistry();
  return *r;
}

// A relative path that stays inside the folder it is taken from.
bool stays_inside(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  for (const auto& part : relative)
    if (part == ".." || part == ".") return false;
  return true;
}

// A temporary file recorded by its absolute path: only a hidden ".tmp" file qualifies.
bool is_temp_file_name(const fs::path& path) {
  const std::string name = path.filename().string();
  return path.is_absolute() && name.size() > 5 && name.front() == '.' && name.ends_with(".tmp");
}

// Removes one recorded path: a path inside the cache folder with everything below it, a temporary
// file outside it only while it is a regular file (a link is never followed).
std::uintmax_t remove_recorded(const fs::path& cache_dir, const fs::path& recorded) {
  std::error_code ec;
  if (recorded.is_absolute()) {
    if (!is_temp_file_name(recorded) || fs::symlink_status(recorded, ec).type() != fs::file_type::regular) return 0;
    return fs::remove(recorded, ec) ? 1 : 0;
  }
  if (!stays_inside(recorded)) return 0;
  return fs::remove_all(cache_dir / recorded, ec);
}

void write_ledger(const fs::path& cache_dir, const Ledger& ledger) {
  std::error_code ec;
  const fs::path folder = cache_dir / "runs";
  const fs::path file = folder / process::own_run_name();
  if (ledger.paths.empty()) {
    fs::remove(file, ec);
    fs::remove(folder, ec);  // only when no other run keeps a ledger there
    return;
  }
  fs::create_directories(folder, ec);
  std::string text;
  for (const auto& [path, _] : ledger.paths) text += path.string() + '\n';
  try {
    platform::write_file_atomically(file, text);
  } catch (const platform::FileStepError& e) {
    // The run goes on; only a crash would leave its files to the age-based prune.
    runtime::log_target("app_lib::cache_cleanup")->warn("cannot write the run ledger " + file.string() + ": " + e.cause());
  }
}

}  // namespace

RunFile::RunFile(fs::path cache_dir, fs::path path) : cache_dir_(cache_dir.lexically_normal()) {
  fs::path rel = path.lexically_normal().lexically_relative(cache_dir_);
  if (!stays_inside(rel)) return;
  relative_ = rel;
  auto& r = run_file_registry();
  std::lock_guard lock(r.mutex);
  Ledger& ledger = r.by_cache[cache_dir_];
  if (ledger.paths[relative_]++ == 0) write_ledger(cache_dir_, ledger);
}

RunFile::~RunFile() {
  if (relative_.empty()) return;
  auto& r = run_file_registry();
  std::lock_guard lock(r.mutex);
  Ledger& ledger = r.by_cache[cache_dir_];
  if (--ledger.paths[relative_] > 0) return;
  ledger.paths.erase(relative_);
  write_ledger(cache_dir_, ledger);
}

void set_temp_file_ledger(const fs::path& cache_dir) {
  auto& r = run_file_registry();
  std::lock_guard lock(r.mutex);
  r.temp_file_cache = cache_dir.lexically_normal();
}

RunTempFile::RunTempFile(fs::path path) {
  path = path.lexically_normal();
  // One path per ledger line: a name with a line break is not recorded.
  if (!is_temp_file_name(path) || path.string().find('\n') != std::string::npos) return;
  auto& r = run_file_registry();
  std::lock_guard lock(r.mutex);
  if (!r.temp_file_cache) return;
  cache_dir_ = *r.temp_file_cache;
  path_ = path;
  Ledger& ledger = r.by_cache[cache_dir_];
  if (ledger.paths[path_]++ == 0) write_ledger(cache_dir_, ledger);
}

RunTempFile::~RunTempFile() {
  if (path_.empty()) return;
  auto& r = run_file_registry();
  std::lock_guard lock(r.mutex);
  Ledger& ledger = r.by_cache[cache_dir_];
  if (--ledger.paths[path_] > 0) return;
  ledger.paths.erase(path_);
  write_ledger(cache_dir_, ledger);
}

void remove_run_files() noexcept {
  auto& r = run_file_registry();
  std::lock_guard lock(r.mutex);
  for (auto& [cache_dir, ledger] : r.by_cache) {
    for (const auto& [path, _] : ledger.paths) remove_recorded(cache_dir, path);
    ledger.paths.clear();
    write_ledger(cache_dir, ledger);
  }
}

std::size_t remove_orphaned_run_files(const fs::path& cache_dir) noexcept {
  std::size_t removed = 0;
  std::error_code ec;
  const fs::path folder = cache_dir / "runs";
  std::vector<fs::path> ledgers;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ledgers.push_back(it->path());
  for (const auto& ledger : ledgers) {
    std::string name = ledger.filename().string();
    // The run's child ledger lies beside it, kept by the process layer.
    if (name.find(".children") != std::string::npos) continue;
    // A ledger being written (or left half-written by a crash) under its temporary name.
    const auto written = platform::target_name_of_temp(name);
    const bool temp = written || (name.size() > 4 && name.ends_with(".tmp"));
    if (written) name = *written;
    else if (temp) name.resize(name.size() - 4);
    if (name == process::own_run_name() || process::run_name_alive(name)) continue;
    if (!temp) {
      std::ifstream in(ledger, std::ios::binary);
      std::string line;
      while (std::getline(in, line))
        if (!line.empty() && remove_recorded(cache_dir, fs::path(line).lexically_normal()) > 0) ++removed;
    }
    fs::remove(ledger, ec);
  }
  fs::remove(folder, ec);  // only when empty
  return removed;
}

std::vector<fs::path> paths_of_running_runs(const fs::path& cache_dir) noexcept {
  std::vector<fs::path> held;
  try {
    std::error_code ec;
    for (fs::directory_iterator it(cache_dir / "runs", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.find('.') != std::string::npos) continue;  // child ledgers and files being written
      if (name != process::own_run_name() && !process::run_name_alive(name)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        const fs::path recorded = fs::path(line).lexically_normal();
        if (stays_inside(recorded)) held.push_back(cache_dir / recorded);
      }
    }
  } catch (...) {
  }
  return held;
}

}  // namespace tavro::cache_cleanup

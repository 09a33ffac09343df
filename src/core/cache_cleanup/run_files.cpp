#include "core/cache_cleanup/run_files.h"

#include "platform/process/process_tree.h"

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
};

RunFileRegistry& run_file_registry() {
  static auto* r = new RunFileRegistry();
  return *r;
}

std::string own_ledger_name() {
  static const std::string name = [] {
    auto self = process::read_process_info(::getpid());
    return std::to_string(::getpid()) + "-" + std::to_string(self ? self->start_time : 0);
  }();
  return name;
}

// A relative path that stays inside the folder it is taken from.
bool stays_inside(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  for (const auto& part : relative)
    if (part == ".." || part == ".") return false;
  return true;
}

void write_ledger(const fs::path& cache_dir, const Ledger& ledger) {
  std::error_code ec;
  const fs::path folder = cache_dir / "runs";
  const fs::path file = folder / own_ledger_name();
  if (ledger.paths.empty()) {
    fs::remove(file, ec);
    fs::remove(folder, ec);  // only when no other run keeps a ledger there
    return;
  }
  fs::create_directories(folder, ec);
  const fs::path temp = file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const auto& [path, _] : ledger.paths) out << path.string() << '\n';
  }
  fs::rename(temp, file, ec);
}

// Whether the ledger's "<pid>-<start time>" names a process that still runs.
bool owner_alive(const std::string& name) {
  auto dash = name.find('-');
  if (dash == std::string::npos) return false;
  try {
    const pid_t pid = static_cast<pid_t>(std::stol(name.substr(0, dash)));
    const std::uint64_t start = std::stoull(name.substr(dash + 1));
    auto info = process::read_process_info(pid);
    return info && info->start_time == start && info->state != 'Z';
  } catch (const std::exception&) {
    return false;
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

void remove_run_files() noexcept {
  auto& r = run_file_registry();
  std::lock_guard lock(r.mutex);
  for (auto& [cache_dir, ledger] : r.by_cache) {
    std::error_code ec;
    for (const auto& [path, _] : ledger.paths) fs::remove_all(cache_dir / path, ec);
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
    const bool temp = name.size() > 4 && name.ends_with(".tmp");
    if (temp) name.resize(name.size() - 4);
    if (name == own_ledger_name() || owner_alive(name)) continue;
    if (!temp) {
      std::ifstream in(ledger, std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        const fs::path rel = fs::path(line).lexically_normal();
        if (!stays_inside(rel)) continue;
        std::error_code remove_ec;
        if (fs::remove_all(cache_dir / rel, remove_ec) > 0) ++removed;
      }
    }
    fs::remove(ledger, ec);
  }
  fs::remove(folder, ec);  // only when empty
  return removed;
}

}  // namespace tavro::cache_cleanup

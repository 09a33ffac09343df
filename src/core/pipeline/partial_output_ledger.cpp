#include "core/pipeline/partial_output_ledger.h"

#include "core/media_output/finished_output.h"
#include "platform/process/run_name.h"
#include "types/atomic_file.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace tavro::pipeline {

namespace fs = std::filesystem;

namespace {

// The partial outputs left behind that are remembered at most.
constexpr std::size_t kLeftRemembered = 50;

std::mutex& ledger_mutex() {
  static auto* m = new std::mutex();  // never destroyed: a run may end during exit
  return *m;
}

// This run's partial outputs being written, by tavro folder (a count: two runs may share none,
// but a retry lists its file again).
std::map<fs::path, std::map<fs::path, int>>& writing() {
  static auto* w = new std::map<fs::path, std::map<fs::path, int>>();
  return *w;
}

std::vector<fs::path> read_lines(const fs::path& file) {
  std::vector<fs::path> paths;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) paths.emplace_back(line);
  return paths;
}

void write_lines(const fs::path& file, const std::vector<fs::path>& paths) {
  std::error_code ec;
  if (paths.empty()) {
    fs::remove(file, ec);
    fs::remove(file.parent_path(), ec);  // only when nothing else is left there
    return;
  }
  fs::create_directories(file.parent_path(), ec);
  std::string text;
  for (const auto& p : paths) text += p.string() + '\n';
  try {
    types::write_file_atomically(file, text);
  } catch (const std::exception&) {
    // A ledger that cannot be written only costs the clean-up after a crash.
  }
}

// One path per line: a name with a line break is never listed.
bool listable(const fs::path& path) { return path.is_absolute() && path.string().find('\n') == std::string::npos; }

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

void write_own_ledger_locked(const fs::path& tavro_dir) {
  std::vector<fs::path> paths;
  for (const auto& [path, _] : writing()[tavro_dir]) paths.push_back(path);
  write_lines(partial_ledger_dir(tavro_dir) / process::own_run_name(), paths);
}

void note_left_locked(const fs::path& tavro_dir, const fs::path& partial) {
  const fs::path file = partial_ledger_dir(tavro_dir) / "left";
  std::vector<fs::path> left;
  for (auto& p : read_lines(file))
    if (p != partial && regular_file(p)) left.push_back(std::move(p));
  left.push_back(partial);
  if (left.size() > kLeftRemembered) left.erase(left.begin(), left.end() - static_cast<std::ptrdiff_t>(kLeftRemembered));
  write_lines(file, left);
}

}  // namespace

fs::path partial_ledger_dir(const fs::path& tavro_dir) { return tavro_dir / "partials"; }

bool is_partial_output_name(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.ends_with(".partial") && name.size() > 8) return true;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string stem = name.substr(0, dot);
  return stem.size() > 8 && stem.ends_with(".partial");
}

WritingPartialOutput::WritingPartialOutput(fs::path tavro_dir, fs::path partial)
    : tavro_dir_(tavro_dir.lexically_normal()) {
  std::error_code ec;
  partial = fs::absolute(partial, ec).lexically_normal();
  if (ec || !listable(partial)) return;
  partial_ = std::move(partial);
  std::lock_guard lock(ledger_mutex());
  if (writing()[tavro_dir_][partial_]++ == 0) write_own_ledger_locked(tavro_dir_);
}

WritingPartialOutput::~WritingPartialOutput() {
  if (partial_.empty()) return;
  std::lock_guard lock(ledger_mutex());
  auto& files = writing()[tavro_dir_];
  if (--files[partial_] > 0) return;
  files.erase(partial_);
  write_own_ledger_locked(tavro_dir_);
}

void note_partial_output_left(const fs::path& tavro_dir, const fs::path& partial) noexcept {
  try {
    std::error_code ec;
    const fs::path absolute = fs::absolute(partial, ec).lexically_normal();
    if (ec || !listable(absolute)) return;
    std::lock_guard lock(ledger_mutex());
    note_left_locked(tavro_dir.lexically_normal(), absolute);
  } catch (...) {
  }
}

std::optional<fs::path> latest_partial_output_left(const fs::path& tavro_dir) noexcept {
  try {
    std::lock_guard lock(ledger_mutex());
    std::optional<fs::path> newest;
    fs::file_time_type newest_time{};
    for (const auto& p : read_lines(partial_ledger_dir(tavro_dir.lexically_normal()) / "left")) {
      if (!regular_file(p)) continue;
      std::error_code ec;
      const auto t = fs::last_write_time(p, ec);
      if (ec) continue;
      if (!newest || t >= newest_time) newest = p, newest_time = t;
    }
    return newest;
  } catch (...) {
    return std::nullopt;
  }
}

SettledPartialOutputs settle_partial_outputs_of_gone_runs(const fs::path& tavro_dir, const MediaTools& tools) noexcept {
  SettledPartialOutputs settled;
  try {
    const fs::path dir = partial_ledger_dir(tavro_dir.lexically_normal());
    std::error_code ec;
    std::vector<fs::path> ledgers;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // The list of partials left behind, files being written, this run's and living runs' ledgers.
      if (name.find('.') != std::string::npos || name == "left") continue;
      if (name == process::own_run_name() || process::run_name_alive(name)) continue;
      ledgers.push_back(it->path());
    }
    for (const auto& ledger : ledgers) {
      for (const auto& partial : read_lines(ledger)) {
        if (!listable(partial) || !is_partial_output_name(partial) || !regular_file(partial)) continue;
        if (!media_output::probe_output_problem(tools.ffprobe_command(), partial, {})) {
          std::lock_guard lock(ledger_mutex());
          note_left_locked(tavro_dir.lexically_normal(), partial);
          settled.kept.push_back(partial);
        } else if (fs::remove(partial, ec)) {
          settled.removed.push_back(partial);
        }
      }
      fs::remove(ledger, ec);
    }
    fs::remove(dir, ec);  // only when empty
  } catch (...) {
  }
  return settled;
}

}  // namespace tavro::pipeline

/*
 * Judges run names in two steps: the constructor collects the numeric entries of /proc, then
 * alive() looks a name's pid up there and compares start times.
 */
#include "platform/process/live_runs.h"

#include "platform/process/process_tree.h"

#include <dirent.h>

#include <charconv>
#include <cstdlib>

namespace tavro::process {

namespace {

template <typename Number>
bool whole_number(std::string_view text, Number& value) {
  // Text left over fails the parse: for the name "12-34-5", the start "34-5" stops at its dash.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

LiveRuns::LiveRuns() {
  DIR* dir = ::opendir("/proc");
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    pid_t pid = 0;
    if (whole_number(e->d_name, pid) && pid > 0) pids_.insert(pid);
  }
  ::closedir(dir);
}

bool LiveRuns::alive(std::string_view name) {
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  pid_t pid = 0;
  std::uint64_t start = 0;
  if (!whole_number(name.substr(0, dash), pid) || pid <= 0 || !whole_number(name.substr(dash + 1), start)) return false;
  if (!pids_.contains(pid)) return false;
  // The entry begins empty and stays so when the process cannot be read, so later names with this
  // pid are refused without another read.
  auto [it, fresh] = read_.try_emplace(pid);
  if (fresh)
    if (const auto info = read_process_info(pid)) it->second = Started{info->start_time, info->state};
  return it->second && it->second->start_time == start && it->second->state != 'Z';
}

}  // namespace tavro::process

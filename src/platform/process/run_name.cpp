#include "platform/process/run_name.h"

#include "platform/process/process_tree.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace tavro::process {

std::string own_run_name() {
  // Read each time (one small read of /proc): the pid and start time are the kernel's to keep.
  const pid_t self = ::getpid();
  const auto info = read_process_info(self);
  return std::to_string(self) + "-" + std::to_string(info ? info->start_time : 0);
}

std::string run_mark_entry() { return std::string(kRunMark) + "=" + own_run_name(); }

bool carries_run_mark(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return false;
  const std::string wanted = std::string(kRunMark) + "=" + name;
  // Entries are NUL-ended; an environment is read only as far as its first 1 MiB.
  std::size_t read = 0;
  for (std::string entry; read < (1u << 20) && std::getline(in, entry, '\0');) {
    read += entry.size() + 1;
    if (entry == wanted) return true;
  }
  return false;
}

}  // namespace tavro::process

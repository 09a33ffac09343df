// Which of many named runs ("<pid>-<start time>", run_name.h) still run, from one look at the
// process table: the pids that run are listed once, and only a name whose pid runs costs a read of
// that process's start time and state (once a pid, however many names give it). A name whose pid
// does not run is answered from memory.
//
// A run that starts after the listing is not in it: list the names to judge first, then the runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tavro::process {

class LiveRuns {
 public:
  LiveRuns();  // lists the processes that run now
  // Whether `name` ("<pid>-<start time>", nothing after it) names a process that ran at the listing
  // and still runs (not a zombie) with that start time.
  bool alive(std::string_view name);

 private:
  struct Started {
    std::uint64_t start_time = 0;
    char state = '?';
  };
  std::unordered_set<pid_t> pids_;
  std::unordered_map<pid_t, std::optional<Started>> read_;
};

}  // namespace tavro::process

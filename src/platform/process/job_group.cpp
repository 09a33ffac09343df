#include "platform/process/job_group.h"

#include "platform/process/process_error.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <set>

namespace tavro::process {

JobGroup::SpawnLock::SpawnLock(JobGroup& group) : group_(group), lock_(group.mutex_) {}

void JobGroup::SpawnLock::check() const {
  if (group_.cancelled_.load()) throw ProcessError(ECANCELED);
}

void JobGroup::SpawnLock::record(const ProcessIdentity& child) { group_.members_.push_back(child); }

std::vector<ProcessIdentity> JobGroup::members() const {
  std::lock_guard lock(mutex_);
  return members_;
}

std::vector<std::string> JobGroup::cancel() {
  std::vector<ProcessIdentity> members;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    members = members_;
  }
  std::vector<std::string> failures;
  std::set<pid_t> groups;
  for (const auto& member : members) {
    auto report = kill_process_tree(member, SIGKILL);
    failures.insert(failures.end(), report.failures.begin(), report.failures.end());
    groups.insert(member.pid);
  }
  // Processes that left the tree (their parent ended) but stayed in a child's process group.
  const pid_t session = ::getsid(0);
  try {
    for (const auto& p : process_snapshot())
      if (groups.count(p.pgid) && p.sid == session && p.state != 'Z') signal_process({p.pid, p.start_time}, SIGKILL);
  } catch (...) {
  }
  return failures;
}

}  // namespace tavro::process

/*
 * Records the children started for a job and ends them together when the job is cancelled. A spawn
 * holds the group's mutex through SpawnLock while it calls check(), starts the child and calls
 * record(), and cancel() takes the same mutex to set its flags and copy the list. RunningJobs
 * keeps weak references to the groups, so that one call can cancel those still in use.
 */
#include "platform/process/job_group.h"

#include "platform/process/process_error.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <set>

namespace tavro::process {

JobGroup::SpawnLock::SpawnLock(JobGroup& group) : group_(group), lock_(group.mutex_) {}

// Looks at the cancel flag only: after request_stop() alone, children can still be started.
void JobGroup::SpawnLock::check() const {
  if (group_.cancelled_.load()) throw ProcessError(ECANCELED);
}

void JobGroup::SpawnLock::record(const ProcessIdentity& child) { group_.members_.push_back(child); }

std::vector<ProcessIdentity> JobGroup::members() const {
  std::lock_guard lock(mutex_);
  return members_;
}

void JobGroup::request_stop() {
  {
    // Set under the mutex, so that a waiter between testing the flag and going to sleep cannot
    // miss the wake-up.
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  stop_wakeup_.notify_all();
}

// Answers true when a stop was requested, at once if it already was, and false when the full
// duration passed.
bool JobGroup::wait_unless_stopped(std::chrono::milliseconds duration) const {
  std::unique_lock lock(mutex_);
  return stop_wakeup_.wait_for(lock, duration, [this] { return stop_requested_.load(); });
}

TreeKillReport JobGroup::cancel() {
  std::vector<ProcessIdentity> members;
  {
    std::lock_guard lock(mutex_);
    // A spawn holding the lock has recorded its child before this point; a later one fails in
    // check(). Either way no child slips past the copy below.
    cancelled_ = true;
    stop_requested_ = true;
    members = members_;
  }
  stop_wakeup_.notify_all();
  TreeKillReport out;
  std::set<pid_t> groups, seen;
  for (const auto& member : members) {
    auto report = kill_process_tree(member, SIGKILL);
    for (auto& p : report.signalled)
      if (seen.insert(p.pid).second) out.signalled.push_back(std::move(p));
    out.failures.insert(out.failures.end(), report.failures.begin(), report.failures.end());
    groups.insert(member.pid);
  }
  // Processes that left the tree (their parent ended) but stayed in a child's process group.
  const pid_t session = ::getsid(0);
  try {
    // The session test keeps out a foreign group that has taken over the id of a child already
    // reaped.
    for (const auto& p : process_snapshot())
      if (groups.count(p.pgid) && p.sid == session && p.state != 'Z' && !seen.count(p.pid) &&
          signal_process({p.pid, p.start_time}, SIGKILL).outcome == SignalOutcome::Sent)
        out.signalled.push_back(p);
  } catch (...) {
  }
  return out;
}

std::shared_ptr<JobGroup> RunningJobs::start() {
  auto group = std::make_shared<JobGroup>();
  std::lock_guard lock(mutex_);
  std::erase_if(jobs_, [](const std::weak_ptr<JobGroup>& j) { return j.expired(); });
  jobs_.push_back(group);
  return group;
}

TreeKillReport RunningJobs::cancel_all() {
  // Strong references keep the groups alive while they are cancelled without the lock.
  std::vector<std::shared_ptr<JobGroup>> live;
  {
    std::lock_guard lock(mutex_);
    for (const auto& j : jobs_)
      if (auto g = j.lock()) live.push_back(std::move(g));
  }
  TreeKillReport out;
  for (const auto& g : live) {
    auto report = g->cancel();
    out.signalled.insert(out.signalled.end(), report.signalled.begin(), report.signalled.end());
    out.failures.insert(out.failures.end(), report.failures.begin(), report.failures.end());
  }
  return out;
}

std::size_t RunningJobs::running() const {
  std::lock_guard lock(mutex_);
  // Counts groups somebody still holds, whether or not their children run.
  return static_cast<std::size_t>(std::count_if(jobs_.begin(), jobs_.end(), [](const auto& j) { return !j.expired(); }));
}

}  // namespace tavro::process

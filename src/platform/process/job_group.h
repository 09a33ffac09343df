// The children of one job and the token that cancels it. Every child the job starts (VSPipe,
// FFmpeg, ffprobe, Python, trtexec) is started with the job's group (ChildCommand::join): the group
// records it, and once the job is cancelled no further child starts. A cancel ends every recorded
// child with its whole tree: its descendants, and every process still in the child's process group
// (children keep leading their own process groups, so the pipeline can still end one of them).
//
// A job can also be asked to stop without ending its children (request_stop): its steps see the
// stop and start nothing further of their own, while children already running end their work (a
// stopped pipeline's FFmpeg finishing its partial file). A cancel is a stop too.
#pragma once

#include "platform/process/process_tree.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavro::process {

class JobGroup {
 public:
  JobGroup() = default;
  JobGroup(const JobGroup&) = delete;
  JobGroup& operator=(const JobGroup&) = delete;

  bool cancelled() const { return cancelled_.load(); }
  // Whether the job was asked to stop or cancelled.
  bool stop_requested() const { return stop_requested_.load(); }
  // Asks the job to stop, leaving its children running; wakes every wait_unless_stopped. Safe from
  // any thread, any number of times.
  void request_stop();
  // Waits up to `duration`; true when a stop or cancel ended the wait early or came before it.
  bool wait_unless_stopped(std::chrono::milliseconds duration) const;
  // Marks the job cancelled (and so stopped) and ends every child it started with their trees. Safe from any
  // thread, any number of times; answers what was signalled and the failures
  // ("NAME (PID: N): error").
  TreeKillReport cancel();

  // The children started so far.
  std::vector<ProcessIdentity> members() const;

  // Held by spawn from the check to the record, so that a cancel cannot slip between them.
  class SpawnLock {
   public:
    explicit SpawnLock(JobGroup& group);
    // Throws ProcessError(ECANCELED) when the job was cancelled.
    void check() const;
    void record(const ProcessIdentity& child);

   private:
    JobGroup& group_;
    std::unique_lock<std::mutex> lock_;
  };

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable stop_wakeup_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> stop_requested_{false};
  std::vector<ProcessIdentity> members_;
};

// The jobs that run now, so that a stop request and the exit cancel every one through its token.
class RunningJobs {
 public:
  // A new job's group, kept here while anybody holds it.
  std::shared_ptr<JobGroup> start();
  // Cancels every running job; answers what was signalled and the failures.
  TreeKillReport cancel_all();
  std::size_t running() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<JobGroup>> jobs_;
};

}  // namespace tavro::process

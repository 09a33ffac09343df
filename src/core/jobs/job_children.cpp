/*
 * Runs a preparation child from start to exit while keeping it within reach of a stop request. The
 * child is spawned, its pipes are given collectors, and it is recorded under the run's id; then
 * its exit is awaited and its output gathered.
 */
#include "core/jobs/job_children.h"

#include "core/jobs/job_error.h"
#include "core/pipeline/failure_texts.h"
#include "platform/process/child.h"
#include "platform/process/stream_readers.h"

#include <optional>

namespace tavro::jobs {

void JobStopWatch::check(const std::string& failure_prefix) const {
  if (stopped()) throw JobError(failure_prefix + pipeline::kPipelineStoppedText);
}

process::ChildOutput run_job_child(process::ChildCommand command, const std::string& run_id, const JobStopWatch& stop) {
  command.stdin_stream(process::Stdio::null())
      .stdout_stream(process::Stdio::piped())
      .stderr_stream(process::Stdio::piped());
  process::Child child = process::spawn(command);
  // Clears the run's recorded children on every way out, including an exception from the steps
  // below.
  struct Forget {
    pipeline::RunningPipelines& pipelines;
    const std::string& id;
    ~Forget() { pipelines.clear_children(id); }
  } forget{stop.pipelines(), run_id};
  // Both pipes get a collector before the wait, because a child that fills an unread pipe would
  // block and never exit.
  std::optional<process::StreamCollector> out, err;
  if (process::UniqueFd fd = child.take_stdout()) out.emplace(std::move(fd));
  if (process::UniqueFd fd = child.take_stderr()) err.emplace(std::move(fd));
  // A refused record means the stop came first. The killed child still goes through the wait
  // below, so it is reaped and its status reaches the caller.
  if (!stop.pipelines().record_child(run_id, stop.group(), pipeline::ChildRole::FFmpeg,
                                    {child.pid(), child.start_time()}))
    child.kill_group();
  process::ChildOutput result;
  result.status = child.wait();
  if (out) result.out = out->take();
  if (err) result.err = err->take();
  return result;
}

}  // namespace tavro::jobs

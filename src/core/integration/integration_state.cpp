/*
 * Keeps the clients, the job table and the subscriptions joining them under one mutex. A job
 * enters through add_job, takes frame reports through its JobControl, and leaves the running set
 * in finish_job or fail_job, which retire it and then notify its subscribers. The methods ending
 * in _locked expect the caller to hold the mutex, which is not recursive. JobControl guards its
 * cancel state with a mutex of its own and runs the stop outside it.
 */
#include "core/integration/integration_state.h"

#include <algorithm>
#include <stdexcept>

namespace tavro::integration {

IntegrationState::IntegrationState(StateLimits limits) : limits_(limits) {}

std::size_t IntegrationState::add_client(const std::string& client_id, std::shared_ptr<ClientSink> sink) {
  std::lock_guard lock(mutex_);
  // Adding an id that is already registered replaces its sink, so the count stays the same.
  clients_[client_id] = std::move(sink);
  return clients_.size();
}

std::size_t IntegrationState::remove_client(const std::string& client_id) {
  std::lock_guard lock(mutex_);
  clients_.erase(client_id);
  // The client leaves every job's list, and a list left empty goes too. The job itself runs on;
  // notify_locked then finds nobody to tell.
  for (auto it = job_subscribers_.begin(); it != job_subscribers_.end();) {
    std::erase(it->second, client_id);
    it = it->second.empty() ? job_subscribers_.erase(it) : std::next(it);
  }
  return clients_.size();
}

std::size_t IntegrationState::client_count() {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

void IntegrationState::clear_clients() {
  std::lock_guard lock(mutex_);
  clients_.clear();
  job_subscribers_.clear();
}

std::shared_ptr<JobControl> IntegrationState::add_job(const std::string& job_id, const std::string& client_id) {
  std::lock_guard lock(mutex_);
  std::size_t running = 0;
  // Each running entry adds 1. A cancelled job still counts until its body ends, because
  // mark_cancelled leaves `running` set. With a limit of 8, a submit passes at 7 and is refused at
  // 8.
  for (const auto& [id, entry] : jobs_) running += entry.running;
  if (running >= limits_.max_running_jobs)
    throw std::runtime_error("Too many jobs running: at most " + std::to_string(limits_.max_running_jobs) +
                             " run at once; wait for one to finish");
  // The callback holds `this`, so the state must outlive every control it hands out. It takes
  // mutex_ when called, so it must not be called with that lock held.
  auto control = std::make_shared<JobControl>(job_id, [this, job_id](std::uint64_t frame) { report_frame(job_id, frame); });
  JobEntry entry;
  entry.state.id = job_id;
  entry.state.status = "processing";
  entry.control = control;
  jobs_[job_id] = std::move(entry);
  job_subscribers_[job_id].push_back(client_id);
  return control;
}

std::optional<JobState> IntegrationState::job(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return std::nullopt;
  return it->second.state;
}

std::shared_ptr<JobControl> IntegrationState::control(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(job_id);
  // Null means either unknown or finished, as retire_locked drops the control; job() tells the two
  // apart.
  return it == jobs_.end() ? nullptr : it->second.control;
}

bool IntegrationState::mark_cancelled(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end() || !it->second.running) return false;
  // Only the status changes. The control and the running slot stay until the body returns, and
  // finish_job or fail_job then overwrites this status.
  it->second.state.status = "cancelled";
  return true;
}

void IntegrationState::finish_job(const std::string& job_id, const JobResult& result) {
  Value data = Value::object();
  data["job_id"] = job_id;
  data["output_path"] = result.output_path ? Value(*result.output_path) : Value(nullptr);
  std::lock_guard lock(mutex_);
  if (auto it = jobs_.find(job_id); it != jobs_.end()) {
    // The entry is filled in before it is retired, since retire_locked may erase entries from the
    // table.
    it->second.state.status = "completed";
    it->second.state.progress = 100.0;
    it->second.state.output_path = result.output_path;
    retire_locked(job_id);
  }
  notify_locked(job_id, write_rpc_event("job_completed", data));
}

void IntegrationState::fail_job(const std::string& job_id, const std::string& error) {
  Value data = Value::object();
  data["error"] = error;
  data["job_id"] = job_id;
  std::lock_guard lock(mutex_);
  if (auto it = jobs_.find(job_id); it != jobs_.end()) {
    it->second.state.status = "failed";
    it->second.state.error = error;
    retire_locked(job_id);
  }
  notify_locked(job_id, write_rpc_event("job_failed", data));
}

void IntegrationState::report_frame(const std::string& job_id, std::uint64_t frame) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(job_id);
  // Frames that still arrive after a cancel are dropped here, so they neither change the record
  // nor reach the client.
  if (it == jobs_.end() || it->second.state.status != "processing") return;
  JobState& s = it->second.state;
  s.progress = 0.0;
  s.current_frame = frame;
  s.total_frames = 0;
  Value data = Value::object();
  data["current_frame"] = frame;
  data["job_id"] = job_id;
  data["progress"] = 0.0;
  data["total_frames"] = 0;
  notify_locked(job_id, write_rpc_event("job_progress", data));
}

std::vector<std::string> IntegrationState::running_job_ids() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // A cancelled job whose body has not ended yet is still `running` but is left out by the status
  // test.
  for (const auto& [id, entry] : jobs_)
    if (entry.running && entry.state.status == "processing") out.push_back(id);
  return out;
}

void IntegrationState::notify_locked(const std::string& job_id, const std::string& text) {
  auto subs = job_subscribers_.find(job_id);
  if (subs == job_subscribers_.end()) return;
  // The subscribers share one immutable copy of the text, which lives until the last holder lets
  // go of it.
  auto shared = std::make_shared<const std::string>(text);
  for (const auto& client_id : subs->second)
    if (auto c = clients_.find(client_id); c != clients_.end()) c->second->send(shared);
}

// The job must be in the table: the lookup is used unchecked.
void IntegrationState::retire_locked(const std::string& job_id) {
  auto it = jobs_.find(job_id);
  // Keeps an id from entering finished_order_ twice when a job is ended again.
  if (!it->second.running) return;
  it->second.running = false;
  it->second.control.reset();
  finished_order_.push_back(job_id);
  while (finished_order_.size() > limits_.max_finished_jobs) {
    // Copied because pop_front destroys the string that the two erases below still need. With a
    // limit of 200, the 201st finished job pushes out the first.
    const std::string oldest = finished_order_.front();
    finished_order_.pop_front();
    jobs_.erase(oldest);
    job_subscribers_.erase(oldest);
  }
}

JobControl::JobControl(std::string job_id, std::function<void(std::uint64_t)> on_frame)
    : job_id_(std::move(job_id)), on_frame_(std::move(on_frame)) {}

void JobControl::report_frame(std::uint64_t frame) {
  if (on_frame_) on_frame_(frame);
}

void JobControl::on_cancel(std::function<void()> stop) {
  bool run_now = false;
  {
    // Storing the stop and reading the flag under one lock settles the race with cancel(): if
    // cancel() came first, it found no stop and this call runs it; otherwise cancel() finds it
    // stored.
    std::lock_guard lock(mutex_);
    stop_ = stop;
    run_now = cancelled_;
  }
  if (run_now && stop) {
    try {
      stop();
    } catch (...) {
      // The cancel was answered already; the job ends with its own failure.
    }
  }
}

bool JobControl::cancel_requested() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void JobControl::cancel() {
  std::function<void()> stop;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    stop = stop_;
  }
  // Runs unlocked, so the stop may itself call cancel_requested(). A second cancel() runs it
  // again.
  if (stop) stop();
}

}  // namespace tavro::integration

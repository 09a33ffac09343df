// The integration service's state: the connected clients, which clients receive the events of
// which job, and the job table. One lock guards it; it is held only for the table work and for
// handing texts to the clients' outboxes, which never wait.
//
// The table stays bounded: at most `max_running` jobs run at once (a further submit is refused)
// and only the newest `max_finished` finished jobs are kept.
#pragma once

#include "core/integration/job_bodies.h"
#include "core/integration/rpc_messages.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavro::integration {

// The sending side of one client's connection. send() queues the text and returns at once.
class ClientSink {
 public:
  virtual ~ClientSink() = default;
  virtual void send(std::shared_ptr<const std::string> text) = 0;
};

class JobControl;

struct StateLimits {
  std::size_t max_running_jobs = 8;
  std::size_t max_finished_jobs = 200;
};

class IntegrationState {
 public:
  explicit IntegrationState(StateLimits limits = {});

  // Answer the number of registered clients afterwards.
  std::size_t add_client(const std::string& client_id, std::shared_ptr<ClientSink> sink);
  std::size_t remove_client(const std::string& client_id);
  std::size_t client_count();
  // Forgets every client and subscription (the service's stop); jobs stay.
  void clear_clients();

  // Records a processing job submitted by the client, who receives its events. Throws
  // std::runtime_error with the refusal text when `max_running_jobs` jobs are running.
  std::shared_ptr<JobControl> add_job(const std::string& job_id, const std::string& client_id);
  std::optional<JobState> job(const std::string& job_id);
  std::shared_ptr<JobControl> control(const std::string& job_id);
  // Marks a processing job "cancelled"; false when the job is unknown or already finished.
  bool mark_cancelled(const std::string& job_id);
  // The final update of a job ("completed" or "failed", whatever it held before), pushed to its clients.
  void finish_job(const std::string& job_id, const JobResult& result);
  void fail_job(const std::string& job_id, const std::string& error);
  // A processing job's encoder reached `frame`: recorded and pushed as "job_progress" (progress 0,
  // total 0); jobs in any other status are left alone.
  void report_frame(const std::string& job_id, std::uint64_t frame);
  std::vector<std::string> running_job_ids();

 private:
  struct JobEntry {
    JobState state;
    std::shared_ptr<JobControl> control;
    bool running = true;
  };
  void notify_locked(const std::string& job_id, const std::string& text);
  void retire_locked(const std::string& job_id);

  StateLimits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<ClientSink>> clients_;
  std::unordered_map<std::string, std::vector<std::string>> job_subscribers_;
  std::unordered_map<std::string, JobEntry> jobs_;
  std::deque<std::string> finished_order_;
};

// The JobContext of one job: progress goes to the state, cancel to the stop the body named.
class JobControl final : public JobContext {
 public:
  JobControl(std::string job_id, std::function<void(std::uint64_t)> on_frame);
  const std::string& job_id() const override { return job_id_; }
  void report_frame(std::uint64_t frame) override;
  void on_cancel(std::function<void()> stop) override;
  bool cancel_requested() const override;
  // Asks the job to stop: runs its stop now, or when the body names it. Throws what the stop throws.
  void cancel();

 private:
  std::string job_id_;
  std::function<void(std::uint64_t)> on_frame_;
  mutable std::mutex mutex_;
  std::function<void()> stop_;
  bool cancelled_ = false;
};

}  // namespace tavro::integration

/*
 * Starts and stops the loopback WebSocket service and keeps a count of its job threads that can be
 * waited on. launch() makes the token, binds, writes the token file and only then accepts clients;
 * each accepted socket goes to serve_integration_client with a shared pointer to the core. After
 * stop() a later launch() may start the service again, unless shut_down() has set its flag. Where
 * both are held, the lifecycle mutex is taken before the token mutex.
 */
#include "core/integration/integration_service.h"

#include "core/integration/integration_core.h"
#include "core/integration/job_runner.h"
#include "core/integration/progress_frame.h"
#include "core/integration/token_file.h"
#include "platform/secure_random.h"
#include "base/runtime/async_runtime.h"
#include "base/runtime/log_facility.h"
#include "platform/known_folders.h"
#include "core/integration/integration_error.h"

#include <thread>

namespace tavro::integration {

namespace {

auto logger() { return runtime::log_target("app_lib::integration"); }

// An "ffmpeg-progress" event names no job, so it is taken only when exactly one job runs: with
// several, a frame number cannot be told apart and is dropped. Jobs report their own progress
// through their JobContext.
void relay_ffmpeg_progress(IntegrationState& state, const nlohmann::ordered_json& payload) {
  // A string payload is taken raw, because dump() would put it in quotes and escape its contents.
  const std::string text = payload.is_string() ? payload.get<std::string>() : payload.dump();
  auto frame = parse_ffmpeg_progress_frame(text);
  if (!frame) return;
  auto running = state.running_job_ids();
  if (running.size() == 1) state.report_frame(running.front(), *frame);
}

}  // namespace


std::optional<std::filesystem::path> default_token_file() {
  auto data = platform::app_data_dir();
  if (!data) return std::nullopt;
  return *data / "integration-token";
}

void IntegrationService::Core::emit_status(const IntegrationHost& app, IntegrationServerStatus status) {
  try {
    app.emit("integration-server-status", write_server_status(status));
  } catch (...) {
  }
}

IntegrationServerStatus IntegrationService::Core::current_status() {
  IntegrationServerStatus s;
  std::lock_guard lock(lifecycle_mutex);
  s.running = listener != nullptr;
  s.port = reported_port();
  s.connected_clients = state.client_count();
  s.auth_required = true;
  s.auth_token_available = read_token().has_value();
  return s;
}

void IntegrationService::Core::start_job(const IntegrationHost& app, std::shared_ptr<JobControl> job, Value params) {
  {
    // Counted before the thread exists, so wait_for_jobs() cannot see zero between this call and
    // the job's first step.
    std::lock_guard lock(jobs_mutex);
    ++job_threads;
  }
  auto self = shared_from_this();
  auto done = [self] {
    std::lock_guard lock(self->jobs_mutex);
    --self->job_threads;
    self->jobs_cv.notify_all();
  };
  try {
    // A job waits on its children for as long as it runs: a thread of its own, so that running
    // jobs never take the blocking pool from the commands.
    app.runtime.start_thread("integration-job", [self, app, job, params = std::move(params), done] {
      run_integration_job(self->state, app.jobs.get(), job, params);
      done();
    });
  } catch (const std::system_error& e) {
    done();
    state.fail_job(job->job_id(), std::string("Failed to start the job: ") + e.what());
  }
}

CapabilityProbe::StartThread IntegrationService::Core::probe_thread_starter(const IntegrationHost& app) {
  // The returned function holds its own copy of the host, since it may be called after this method
  // has returned. A std::system_error from start_thread reaches CapabilityProbe::run(), which then
  // answers false.
  return [app](std::function<void()> body) { app.runtime.start_thread("capability-probe", std::move(body)); };
}

IntegrationService::IntegrationService(boost::asio::io_context& io, IntegrationOptions options)
    : core_(std::make_shared<Core>(io, std::move(options))) {}

IntegrationService::~IntegrationService() { stop(); }

std::uint16_t IntegrationService::launch(const IntegrationHost& app) {
  std::lock_guard lifecycle(core_->lifecycle_mutex);
  if (core_->listener) return core_->reported_port();
  // Read under the lock that shut_down() sets it under, so a launch either finishes before the
  // flag is set, and is then stopped, or is refused.
  if (core_->shut_down) throw IntegrationError("The integration service has been shut down");

  const std::string token = platform::new_uuid_v4();
  {
    std::unique_lock lock(core_->token_mutex);
    core_->token = token;
  }

  net::ListenerOptions listening;
  listening.max_connections = core_->options.max_connections;
  listening.max_waiting = core_->options.max_waiting_connections;
  auto listener = std::make_shared<net::LoopbackListener>(core_->io, listening);
  try {
    listener->bind(core_->options.port);
  } catch (const boost::system::system_error& e) {
    // No service, no token file: one left by an earlier run would hand clients a token nothing takes.
    if (core_->options.token_file) remove_token_file(*core_->options.token_file);
    throw IntegrationError("Failed to bind to 127.0.0.1:" + std::to_string(core_->options.port) + ": " +
                              e.code().message());
  }
  // Local programs read the token from its file only once the port is ours.
  if (core_->options.token_file) {
    try {
      write_token_file(*core_->options.token_file, token);
    } catch (const std::exception& e) {
      // A token file that cannot be written is only logged: the service still runs, and the token
      // stays available through token().
      logger()->warn("[Integration] Could not write the token file {}: {}", core_->options.token_file->string(), e.what());
    }
  }
  // With port 0 in the options the port the listener got is kept here, for example 50123, and
  // reported_port() returns it; with 9876 configured it returns 9876.
  core_->bound_port = listener->port();
  core_->listener = listener;
  logger()->info("[Integration] WebSocket server listening on 127.0.0.1:{}", core_->bound_port);

  // Filled by hand because current_status() would lock lifecycle_mutex, which this thread already
  // holds.
  IntegrationServerStatus status;
  status.running = true;
  status.port = core_->reported_port();
  status.connected_clients = core_->state.client_count();
  status.auth_token_available = true;
  core_->emit_status(app, status);

  // Registered once for the life of the core, however often the service restarts. The weak pointer
  // keeps the event listener from owning the core; once the core is gone, the events do nothing.
  std::weak_ptr<Core> weak = core_;
  std::call_once(core_->progress_listener_once, [&] {
    app.events.listen("ffmpeg-progress", [weak](const nlohmann::ordered_json& payload) {
      if (auto core = weak.lock()) relay_ffmpeg_progress(core->state, payload);
    });
  });

  auto core = core_;
  listener->start(
      [core, app](net::tcp::socket socket, net::ConnectionSlots::Slot slot) {
        serve_integration_client(core, std::move(socket), std::move(slot), app);
      },
      [](const std::string& error) { logger()->error("[Integration] Accept error: {}", error); });
  return core_->reported_port();
}

void IntegrationService::stop() {
  std::lock_guard lifecycle(core_->lifecycle_mutex);
  if (core_->listener) {
    core_->listener->close();
    core_->listener.reset();
  }
  // The steps from here on also run when nothing is listening, so a token file left on disk is
  // removed then too.
  core_->state.clear_clients();
  {
    std::unique_lock lock(core_->token_mutex);
    core_->token.reset();
  }
  if (core_->options.token_file) remove_token_file(*core_->options.token_file);
  logger()->info("[Integration] Server stopped");
}

void IntegrationService::shut_down() {
  {
    std::lock_guard lifecycle(core_->lifecycle_mutex);
    // The lock is released before stop(), which takes the same non-recursive mutex. Setting the
    // flag first closes the gap in which a queued launch could start the service again after the
    // stop.
    core_->shut_down = true;
  }
  stop();
}

IntegrationServerStatus IntegrationService::status() { return core_->current_status(); }

std::optional<std::string> IntegrationService::token() { return core_->read_token(); }

std::string IntegrationService::handle_message(const std::string& text, const std::string& client_id,
                                               const IntegrationHost& app) {
  return handle_integration_message(*core_, text, client_id, app);
}

std::optional<JobState> IntegrationService::job(const std::string& job_id) { return core_->state.job(job_id); }

bool IntegrationService::wait_for_jobs(std::chrono::milliseconds timeout) {
  std::unique_lock lock(core_->jobs_mutex);
  // Returns true at once when the count is already zero. A wake-up with jobs left, such as 2
  // falling to 1, goes on waiting for the rest of the timeout.
  return core_->jobs_cv.wait_for(lock, timeout, [&] { return core_->job_threads == 0; });
}

}  // namespace tavro::integration

// The shared state behind IntegrationService, used by its connections, method handlers and job
// threads (each keeps the core alive while it runs).
#pragma once

#include "core/integration/capability_probe.h"
#include "core/integration/integration_service.h"
#include "net/loopback_listener.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <shared_mutex>

namespace tavro::integration {

struct IntegrationService::Core : std::enable_shared_from_this<IntegrationService::Core> {
  Core(boost::asio::io_context& io_, IntegrationOptions o)
      : io(io_), options(std::move(o)), state(options.limits),
        capabilities(std::make_shared<CapabilityProbe>(options.has_nvidia_gpu, options.capability_refresh)) {}

  boost::asio::io_context& io;
  IntegrationOptions options;
  IntegrationState state;
  std::shared_ptr<CapabilityProbe> capabilities;

  // Held by launch, stop and status for their whole run, in this order before the token lock.
  std::mutex lifecycle_mutex;
  std::shared_ptr<net::LoopbackListener> listener;
  std::uint16_t bound_port = 0;
  bool shut_down = false;

  mutable std::shared_mutex token_mutex;
  std::optional<std::string> token;

  std::once_flag progress_listener_once;

  std::mutex jobs_mutex;
  std::condition_variable jobs_cv;
  std::size_t job_threads = 0;

  std::optional<std::string> read_token() const {
    std::shared_lock lock(token_mutex);
    return token;
  }
  bool running() {
    std::lock_guard lock(lifecycle_mutex);
    return listener != nullptr;
  }
  std::uint16_t reported_port() const { return options.port ? options.port : bound_port; }
  // Emits "integration-server-status"; a failed emit is ignored.
  void emit_status(const IntegrationHost& app, IntegrationServerStatus status);
  IntegrationServerStatus current_status();
  // Starts a job's thread; the job fails at once when no thread can be started.
  void start_job(const IntegrationHost& app, std::shared_ptr<JobControl> job, Value params);
  // Starts the capability probe's runs on threads of the application's runtime.
  CapabilityProbe::StartThread probe_thread_starter(const IntegrationHost& app);
};

// One accepted connection: handshake, registration, requests and pushed events, unregistration.
void serve_integration_client(std::shared_ptr<IntegrationService::Core> core, net::tcp::socket socket,
                              net::ConnectionSlots::Slot slot, IntegrationHost app);

// One request text, sorted without running anything: answered at once (unreadable, or without a
// valid token), a capability question, or an authorised request whose method may take time.
struct ScreenedRequest {
  enum class Kind { Answered, Capabilities, Authorised };
  Kind kind = Kind::Answered;
  std::string reply;   // Answered
  RpcRequest request;  // Capabilities and Authorised
};
ScreenedRequest screen_integration_request(IntegrationService::Core& core, const std::string& text);
std::string capabilities_reply(const RpcRequest& request, bool nvidia);
// The reply of an authorised request (never throws); methods may run programs. When `after_reply`
// is given, work that sends events of its own (a submitted job) is handed back there instead of
// started, so that the caller queues the reply first and no event of the job can overtake it.
std::string run_authorised_request(IntegrationService::Core& core, const RpcRequest& request,
                                   const std::string& client_id, const IntegrationHost& app,
                                   std::function<void()>* after_reply = nullptr);

// The reply to one request text (never throws); waits for the capability probe when it must.
std::string handle_integration_message(IntegrationService::Core& core, const std::string& text,
                                       const std::string& client_id, const IntegrationHost& app);

}  // namespace tavro::integration

// What the integration service needs of the application it runs in, handed over at each start: its
// events, the page origins its socket admits, the runtime that starts its threads, and the job
// bodies and media probe that requests run with (bound to the application by the command layer).
#pragma once

#include "base/runtime/async_runtime.h"
#include "base/runtime/event_bus.h"
#include "core/integration/job_bodies.h"
#include "core/integration/rpc_messages.h"
#include "net/loopback_listener.h"

#include <functional>
#include <memory>
#include <string>

namespace tavro::integration {

struct IntegrationHost {
  runtime::EventBus& events;
  net::AppOrigins& origins;
  runtime::AsyncRuntime& runtime;
  // Without them every job fails with "<Kind> jobs are not available in this build".
  std::shared_ptr<IntegrationJobBodies> jobs;
  // The media facts of a file ("get_media_info") as a JSON object; throws with the failure text.
  std::function<Value(const std::string& path)> media_info;

  void emit(const std::string& name, const nlohmann::ordered_json& payload) const { events.emit(name, payload); }
};

}  // namespace tavro::integration

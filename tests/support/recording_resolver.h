// A resolver that records the answer of a call, for tests of commands and the dispatcher.
#pragma once

#include "commands/surface/command_call.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tavro::testing {

class RecordingResolver final : public surface::Resolver {
 public:
  struct Answer {
    bool ok;
    surface::Json value;
  };

  std::optional<Answer> answer() {
    std::lock_guard lock(mutex_);
    return answer_;
  }

  // Waits up to `timeout` for the answer.
  std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [this] { return answer_.has_value(); });
    return answer_;
  }

 protected:
  void deliver(bool ok, surface::Json value) override {
    std::lock_guard lock(mutex_);
    answer_ = Answer{ok, std::move(value)};
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
};

// A call with a JSON payload and a recording resolver.
inline surface::CommandCall make_call(std::string name, surface::Json payload = surface::Json::object(),
                                    std::shared_ptr<RecordingResolver>* resolver_out = nullptr) {
  auto resolver = std::make_shared<RecordingResolver>();
  if (resolver_out) *resolver_out = resolver;
  surface::CommandCall call;
  call.name = std::move(name);
  call.payload = std::move(payload);
  call.window = "main";
  call.resolver = resolver;
  return call;
}

}  // namespace tavro::testing

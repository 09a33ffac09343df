// Helpers of the server tests: the loopback clients, objects kept for the rest of the process, and a
// recorder of the events that reach the page.
#pragma once

#include "base/runtime/event_bus.h"

#include "support/eventually.h"
#include "support/loopback_clients.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::testing {

// Keeps an object for the rest of the process: servers' late callbacks (a handshake that times out
// after its test ended) may still reach the shell they were given. Reachable, so no leak report.
template <typename T>
T& keep_for_process(T* object) {
  static auto* kept = new std::vector<std::shared_ptr<void>>;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  kept->emplace_back(object);
  return *object;
}

// Records what reaches the page through an event bus, in emission order.
class EventRecorder {
 public:
  explicit EventRecorder(runtime::EventBus& bus) {
    bus.set_sink([this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(name, payload);
      cv_.notify_all();
    });
  }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<nlohmann::ordered_json> named(const std::string& name) {
    std::vector<nlohmann::ordered_json> out;
    for (auto& [n, p] : all())
      if (n == name) out.push_back(p);
    return out;
  }
  bool has(const std::string& name, const nlohmann::ordered_json& payload) {
    for (auto& [n, p] : all())
      if (n == name && p == payload) return true;
    return false;
  }
  // Waits until an event of that name and payload was emitted.
  bool wait_for(const std::string& name, const nlohmann::ordered_json& payload,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      for (auto& [n, p] : events_)
        if (n == name && p == payload) return true;
      return false;
    });
  }
  // Waits until at least `count` events of that name were emitted.
  bool wait_count(const std::string& name, std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      std::size_t n = 0;
      for (auto& e : events_) n += e.first == name;
      return n >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

}  // namespace tavro::testing

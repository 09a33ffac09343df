/*
 * Carries events both ways, each direction under its own mutex, so a slow sink does not hold up
 * listener registration or page events.
 */
#include "base/runtime/event_bus.h"

#include <algorithm>

namespace tavro::runtime {

void EventBus::set_sink(Sink sink) {
  std::lock_guard lock(emit_mutex_);
  sink_ = std::move(sink);
}

// The mutex is held through the sink call, which keeps the order; a sink must therefore not call
// emit() or set_sink() itself.
void EventBus::emit(const std::string& name, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(emit_mutex_);
  if (sink_) sink_(name, payload);
}

std::uint64_t EventBus::listen(const std::string& name, Listener listener) {
  std::lock_guard lock(listen_mutex_);
  std::uint64_t id = next_id_++;
  listeners_.push_back({id, name, std::move(listener)});
  return id;
}

void EventBus::unlisten(std::uint64_t id) {
  std::lock_guard lock(listen_mutex_);
  std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
}

std::size_t EventBus::deliver_from_page(const std::string& name, const nlohmann::ordered_json& payload) {
  std::vector<Listener> matching;
  {
    std::lock_guard lock(listen_mutex_);
    for (const auto& e : listeners_)
      if (e.name == name) matching.push_back(e.listener);
  }
  // Copies are called with the mutex released, so a listener may call listen() or unlisten().
  for (auto& l : matching) l(payload);
  return matching.size();
}

}  // namespace tavro::runtime

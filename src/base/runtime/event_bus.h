// Events between the back end and the page. Back-end emissions go to the shell's sink, which
// delivers them to the page in emission order; events the page emits reach the back-end
// listeners registered here.
#pragma once

#include "base/json/json_types.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tavro::runtime {

class EventBus {
 public:
  using Sink = std::function<void(const std::string& name, const nlohmann::ordered_json& payload)>;
  using Listener = std::function<void(const nlohmann::ordered_json& payload)>;

  // The shell's delivery to the page. Emissions are serialised, so the sink sees them in order.
  void set_sink(Sink sink);
  void emit(const std::string& name, const nlohmann::ordered_json& payload);

  // Back-end listeners for events coming from the page.
  std::uint64_t listen(const std::string& name, Listener listener);
  void unlisten(std::uint64_t id);
  // Delivers a page event to the back-end listeners; answers how many were called.
  std::size_t deliver_from_page(const std::string& name, const nlohmann::ordered_json& payload);

 private:
  std::mutex emit_mutex_;
  Sink sink_;
  std::mutex listen_mutex_;
  struct Entry {
    std::uint64_t id;
    std::string name;
    Listener listener;
  };
  std::vector<Entry> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tavro::runtime
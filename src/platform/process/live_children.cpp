#include "platform/process/live_children.h"

#include <algorithm>
#include <mutex>

namespace tavro::process {

namespace {

struct LiveChildRegistry {
  std::mutex mutex;
  std::vector<ProcessIdentity> children;
};

LiveChildRegistry& live_child_registry() {
  static auto* r = new LiveChildRegistry();
  return *r;
}

}  // namespace

void note_child_started(const ProcessIdentity& child) {
  auto& r = live_child_registry();
  std::lock_guard lock(r.mutex);
  r.children.push_back(child);
}

void note_child_reaped(pid_t pid) {
  auto& r = live_child_registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.children, [pid](const ProcessIdentity& c) { return c.pid == pid; });
}

std::vector<ProcessIdentity> live_children() {
  auto& r = live_child_registry();
  std::lock_guard lock(r.mutex);
  return r.children;
}

}  // namespace tavro::process

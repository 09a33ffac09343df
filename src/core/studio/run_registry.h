// The studio runs executing now (plan exports and preview renders), each with its cancel flag and
// the group of its children. A cancel sets the flag, which the executor reads at its checkpoints,
// and ends the children the run has running, so that a long effect step stops at once instead of
// running to its end. The application owns one registry.
#pragma once

#include "base/runtime/poisonable_mutex.h"
#include "platform/process/job_group.h"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

namespace tavro::studio {

inline constexpr const char* kRunRegistryPoisonedText = "Studio run registry lock poisoned";

// What a run and its cancel share.
struct StudioRunControl {
  std::atomic<bool> cancelled{false};
  // The run's children; a cancel ends them.
  std::shared_ptr<process::JobGroup> group;
};

class StudioRunRegistry;

// The registration of one run id; dropping it takes the id out of the registry.
class StudioRunGuard {
 public:
  StudioRunGuard(StudioRunRegistry& registry, std::string id, std::shared_ptr<StudioRunControl> control)
      : registry_(&registry), id_(std::move(id)), control_(std::move(control)) {}
  ~StudioRunGuard();
  StudioRunGuard(StudioRunGuard&& other) noexcept
      : registry_(std::exchange(other.registry_, nullptr)), id_(std::move(other.id_)), control_(std::move(other.control_)) {}
  StudioRunGuard(const StudioRunGuard&) = delete;
  StudioRunGuard& operator=(const StudioRunGuard&) = delete;
  StudioRunGuard& operator=(StudioRunGuard&&) = delete;

  const std::string& id() const { return id_; }
  const std::shared_ptr<StudioRunControl>& control() const { return control_; }

 private:
  StudioRunRegistry* registry_;
  std::string id_;
  std::shared_ptr<StudioRunControl> control_;
};

class StudioRunRegistry {
 public:
  // Throws std::runtime_error "Studio run '<id>' is already active" or the poisoned-lock text.
  // `group` holds the run's children (a fresh group when none is given).
  StudioRunGuard register_run(const std::string& id, std::shared_ptr<process::JobGroup> group = nullptr);
  // True when a run with exactly this id is registered: its flag is set and its children ended.
  bool request_cancel(const std::string& id);
  bool is_registered(const std::string& id);

  void poison_for_testing() { mutex_.poison(); }

 private:
  friend class StudioRunGuard;
  void unregister(const std::string& id);

  PoisonableMutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<StudioRunControl>> runs_;
};

}  // namespace tavro::studio

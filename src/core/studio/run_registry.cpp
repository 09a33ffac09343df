/*
 * Tracks active runs by id, each with a control shared between the registry and the run's guard.
 * Registering adds the entry and the guard's destructor takes it out again, so an id can be used
 * anew once its run is over. A cancel reaches the run through the control's flag and its job
 * group.
 */
#include "core/studio/run_registry.h"

#include <stdexcept>

namespace tavro::studio {

StudioRunGuard::~StudioRunGuard() {
  if (registry_) registry_->unregister(id_);
}

StudioRunGuard StudioRunRegistry::register_run(const std::string& id, std::shared_ptr<process::JobGroup> group) {
  auto control = std::make_shared<StudioRunControl>();
  // The group is always set, which lets a cancel use it without a null check.
  control->group = group ? std::move(group) : std::make_shared<process::JobGroup>();
  // Failures are thrown once the lock is released: a throw while holding it would poison it.
  bool poisoned = false, inserted = false;
  {
    auto lock = mutex_.lock();
    poisoned = lock.poisoned();
    // For an id already present, emplace leaves the running entry untouched.
    if (!poisoned) inserted = runs_.emplace(id, control).second;
  }
  if (poisoned) throw std::runtime_error(kRunRegistryPoisonedText);
  if (!inserted) throw std::runtime_error("Studio run '" + id + "' is already active");
  return StudioRunGuard(*this, id, std::move(control));
}

bool StudioRunRegistry::request_cancel(const std::string& id) {
  std::shared_ptr<StudioRunControl> control;
  bool poisoned = false;
  {
    auto lock = mutex_.lock();
    poisoned = lock.poisoned();
    auto it = poisoned ? runs_.end() : runs_.find(id);
    if (it != runs_.end()) {
      // The shared copy keeps the control alive if the run unregisters before its group is
      // cancelled. The flag is set first, so a step that fails because its child ended already
      // reads as cancelled.
      control = it->second;
      control->cancelled.store(true);
    }
  }
  if (poisoned) throw std::runtime_error(kRunRegistryPoisonedText);
  if (!control) return false;
  // Outside the lock: ending the children signals processes and may take a moment.
  control->group->cancel();
  return true;
}

bool StudioRunRegistry::is_registered(const std::string& id) {
  auto lock = mutex_.lock();
  return runs_.count(id) > 0;
}

void StudioRunRegistry::unregister(const std::string& id) {
  auto lock = mutex_.lock();
  // Called from a destructor, so a poisoned lock is passed over without throwing.
  if (!lock.poisoned()) runs_.erase(id);
}

}  // namespace tavro::studio

/*
 * Moves files out of the way by renaming them into a holding folder, so that a failed install can
 * be undone. hold takes a numbered place from reserve, renames the entry there and lists it
 * through adopt; restore walks that list back, and discard drops folder and list.
 */
#include "core/dependencies/set_aside.h"
#include "core/dependencies/dependency_log.h"
#include "core/dependencies/shown_texts.h"

#include "base/runtime/log_facility.h"
#include "core/dependencies/dependency_environment.h"

#include <system_error>

namespace tavro::dependencies {

using namespace detail;

namespace fs = std::filesystem;

fs::path SetAside::reserve() {
  std::error_code ec;
  fs::create_directories(holding_, ec);
  if (ec) throw DependencyError("Failed to create " + path_text(holding_) + ": " + ec.message());
  fs::path p;
  // symlink_status also sees a dangling link, so a number in use is passed over.
  do {
    p = holding_ / std::to_string(next_++);
  } while (fs::exists(fs::symlink_status(p, ec)));
  ec.clear();
  return p;
}

void SetAside::adopt(const std::string& id, const fs::path& place, const fs::path& held, std::vector<std::string> carried) {
  held_.push_back({id, place, held, std::move(carried)});
}

void SetAside::hold(const std::string& id, const fs::path& place) {
  const fs::path held = reserve();
  std::error_code ec;
  fs::rename(place, held, ec);
  if (ec) throw DependencyError("Failed to set aside " + path_text(place) + ": " + ec.message());
  adopt(id, place, held);
}

std::set<std::string> SetAside::restore() {
  auto present = [](const fs::path& p) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(p, ignored));
  };
  // If /rt/x was held twice, the newer goes back first and the older then replaces it, leaving the
  // original.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    std::error_code ec;
    // Must come before remove_all below, which would delete the carried entries with the rest of
    // `place`.
    for (const auto& name : it->carried)
      if (present(it->place / name) && !present(it->held / name)) fs::rename(it->place / name, it->held / name, ec);
    ec.clear();
    if (present(it->place)) fs::remove_all(it->place, ec);
    if (!ec) fs::rename(it->held, it->place, ec);
    if (ec) {
      logger()->warn("Could not put back {} for dependency '{}': {}", path_text(it->place), it->id, ec.message());
      lost_.insert(it->id);
    }
  }
  held_.clear();
  discard();
  return lost_;
}

void SetAside::discard() {
  std::error_code ec;
  fs::remove_all(holding_, ec);
  held_.clear();
}

}  // namespace tavro::dependencies

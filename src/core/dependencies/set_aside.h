// What one package's install moves out of the way instead of deleting: the files of dependencies
// it replaces and the runtime folders it swaps. They go into a holding folder in the staging
// folder; a failed install puts them back, a recorded one deletes them.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tavro::dependencies {

class SetAside {
 public:
  explicit SetAside(std::filesystem::path holding) : holding_(std::move(holding)) {}

  // A fresh place inside the holding folder (created on first use). Throws DependencyError.
  std::filesystem::path reserve();
  // Takes over `held`, which stood at `place` for `dependency_id`. `carried` names entries that
  // another dependency owns inside `place`: they are moved back into the held folder first when
  // it is put back.
  void adopt(const std::string& dependency_id, const std::filesystem::path& place, const std::filesystem::path& held,
             std::vector<std::string> carried = {});
  // Moves `place` into the holding folder. Throws DependencyError.
  void hold(const std::string& dependency_id, const std::filesystem::path& place);
  // Notes a dependency that was removed in a way that cannot be undone.
  void removed_for_good(const std::string& dependency_id) { lost_.insert(dependency_id); }

  // Puts everything back, newest first, replacing what stands at each place now, and deletes the
  // holding folder. Answers the dependencies whose files could not be put back or were removed
  // for good.
  std::set<std::string> restore();
  // Deletes the holding folder with everything in it.
  void discard();

 private:
  struct Held {
    std::string id;
    std::filesystem::path place;
    std::filesystem::path held;
    std::vector<std::string> carried;
  };
  std::filesystem::path holding_;
  std::vector<Held> held_;
  std::set<std::string> lost_;
  std::size_t next_ = 0;
};

}  // namespace tavro::dependencies

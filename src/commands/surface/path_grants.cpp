/*
 * Stores granted paths in canonical form and tests candidates against them by path components, not
 * text prefixes.
 */
#include "commands/surface/path_grants.h"

namespace tavro::surface {

namespace fs = std::filesystem;

void PathGrants::grant(const fs::path& path, bool recursive) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) return;
  std::lock_guard lock(mutex_);
  (recursive ? folders_ : files_).insert(canonical);
}

bool PathGrants::allows(const fs::path& p) const {
  std::lock_guard lock(mutex_);
  if (files_.count(p)) return true;
  for (const auto& folder : folders_) {
    // With /a/b granted, /a/b/c gives "c" and passes; /a/bc gives "../bc" and fails.
    auto rel = p.lexically_relative(folder);
    if (!rel.empty() && *rel.begin() != "..") return true;
  }
  return false;
}

}  // namespace tavro::surface

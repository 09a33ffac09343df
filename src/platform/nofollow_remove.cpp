/*
 * Removes single files or whole trees by working from open folder descriptors instead of full
 * paths. Both public functions split the path into plain names, open the parent one component at a
 * time, and act on the last name relative to that parent. For trees, remove_tree_at and
 * empty_folder call each other level by level. Failures show as false or a lower count, never as
 * an exception.
 */
#include "platform/nofollow_remove.h"
#include "platform/process/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tavro::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool plain_name(const std::string& name) { return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos; }

// Opens the folder that holds the last component of `parts`, walking from `start` without
// following a link. `parts` must not be empty.
process::UniqueFd open_parent(process::UniqueFd start, const std::vector<std::string>& parts) {
  process::UniqueFd dir = std::move(start);
  // Stops before the last component: for a, b, c it opens a, then b. A failed open ends the walk
  // and returns an empty descriptor.
  for (std::size_t i = 0; dir && i + 1 < parts.size(); ++i) dir = process::UniqueFd(::openat(dir.get(), parts[i].c_str(), kDirFlags));
  return dir;
}

std::uintmax_t remove_tree_at(int parent, const std::string& name, int depth);

// Empties the folder open as `dir` (entries only, never through a link).
std::uintmax_t empty_folder(int dir, int depth) {
  std::uintmax_t removed = 0;
  // closedir closes the descriptor given to fdopendir, so the stream gets a duplicate and `dir`
  // stays usable for the removals.
  const int listing = ::dup(dir);
  if (listing < 0) return 0;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return 0;
  }
  // Names are collected first, so the folder isn't changed while it is being read and the stream
  // is closed before the recursion.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  for (const auto& n : names) removed += remove_tree_at(dir, n, depth + 1);
  return removed;
}

std::uintmax_t remove_tree_at(int parent, const std::string& name, int depth) {
  struct stat st;
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  // A link is no directory here, so the link itself is unlinked and its target is left alone.
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0 ? 1 : 0;
  // Folders below this depth stay, and their parents then fail to be removed because they aren't
  // empty.
  if (depth > 64) return 0;  // deeper than anything a run makes
  process::UniqueFd dir(::openat(parent, name.c_str(), kDirFlags));
  if (!dir) return 0;
  std::uintmax_t removed = empty_folder(dir.get(), depth);
  // Succeeds only on an emptied folder. A folder with two files counts 3.
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
  return removed;
}

std::vector<std::string> parts_of(const fs::path& p) {
  std::vector<std::string> parts;
  // A trailing slash yields an empty last part, which plain_name rejects in both callers.
  for (const auto& part : p.relative_path()) parts.push_back(part.string());
  return parts;
}

}  // namespace

bool remove_regular_file_nofollow(const fs::path& path) noexcept {
  try {
    if (!path.is_absolute()) return false;
    const auto parts = parts_of(path);
    if (parts.empty()) return false;
    for (const auto& p : parts)
      if (!plain_name(p)) return false;
    process::UniqueFd dir = open_parent(process::UniqueFd(::open("/", kDirFlags)), parts);
    if (!dir) return false;
    struct stat st;
    if (::fstatat(dir.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::unlinkat(dir.get(), parts.back().c_str(), 0) == 0;
  } catch (...) {
    return false;
  }
}

std::uintmax_t remove_below_nofollow(const fs::path& base, const fs::path& relative) noexcept {
  try {
    if (relative.empty() || relative.is_absolute()) return 0;
    const auto parts = parts_of(relative);
    if (parts.empty()) return 0;
    for (const auto& p : parts)
      if (!plain_name(p)) return 0;
    // The base may itself be reached through a link; the no-link rule starts with the components
    // of `relative`.
    process::UniqueFd dir = open_parent(process::UniqueFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), parts);
    if (!dir) return 0;
    struct stat st;
    if (::fstatat(dir.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 0;
    return remove_tree_at(dir.get(), parts.back(), 0);
  } catch (...) {
    return 0;
  }
}

}  // namespace tavro::platform

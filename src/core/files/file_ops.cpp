/*
 * Turns folder creation, file removal and the platform's atomic writes into calls that return a
 * std::error_code, empty on success. Direct system calls pass on errno; the atomic writes pass on
 * the number carried by a caught FileStepError, and other exceptions reach the caller.
 */
#include "core/files/file_ops.h"
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tavro::files {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

bool is_dir(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::error_code create_dir_all(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  if (errno != ENOENT) {
    // errno is saved first because the stat in is_dir may overwrite it. EEXIST ends as success for
    // a standing folder and as the error for a plain file.
    std::error_code ec = last_error();
    return is_dir(path) ? std::error_code{} : ec;
  }
  fs::path parent = path.parent_path();
  if (parent.empty() || parent == path) return {ENOENT, std::generic_category()};
  // For /a/b/c with only /a there, this makes /a/b, then mkdir is tried again for c.
  if (auto ec = create_dir_all(parent)) return ec;
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  std::error_code ec = last_error();
  return is_dir(path) ? std::error_code{} : ec;
}

std::error_code remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) == 0) return {};
  return last_error();
}

std::error_code write_file_replacing(const fs::path& path, std::string_view bytes) {
  try {
    platform::write_file_atomically(path, bytes);
    return {};
  } catch (const platform::FileStepError& e) {
    return {e.error(), std::generic_category()};
  }
}

std::error_code copy_file_replacing(const fs::path& source, const fs::path& destination) {
  try {
    platform::copy_file_atomically(source, destination);
    return {};
  } catch (const platform::FileStepError& e) {
    return {e.error(), std::generic_category()};
  }
}

}  // namespace tavro::files

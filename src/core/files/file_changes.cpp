/*
 * Makes, renames, deletes and writes files on disk, turning error codes from the helpers and errno
 * from direct system calls into a FileError whose prefix names the failed step. Nothing here asks
 * whether a path may be touched, so the caller must settle that first. The functions share no
 * state.
 */
#include "core/files/file_changes.h"

#include "core/files/file_error.h"
#include "core/files/file_ops.h"
#include "platform/regular_file.h"
#include "platform/system_info/os_text.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace tavro::files {

namespace fs = std::filesystem;

void create_dir(const fs::path& folder) {
  if (auto ec = create_dir_all(folder)) throw FileError("Failed to create directory: " + system_info::os_error_text(ec));
}

void rename_file(const fs::path& source, const fs::path& destination) {
  struct stat st;
  // lstat looks at the link itself, so a link whose target is gone can still be renamed.
  if (::lstat(source.c_str(), &st) != 0)
    throw FileError("Invalid path: " + system_info::os_error_text(std::error_code(errno, std::generic_category())));
  const bool taken = ::lstat(destination.c_str(), &st) == 0;
  // A destination already present is replaced (flags 0); one that was absent but appears before
  // the call makes it fail with EEXIST instead.
  const int flags = taken ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), flags) == 0) return;
  const int err = errno;
  if (err != EXDEV) {
    if (err == EEXIST || err == ENOTEMPTY)
      throw FileError("Failed to rename file: " + system_info::os_error_text(std::error_code(err, std::generic_category())));
    // Other refusals (a system without the no-replace rename, say) fall back to the copy below.
  }
  // Looked up again because the copy replaces whatever it finds, unlike the no-replace rename.
  if (!taken && ::lstat(destination.c_str(), &st) == 0)
    throw FileError("Failed to rename file: " + system_info::os_error_text(std::error_code(EEXIST, std::generic_category())));
  // Across volumes a rename is refused: copy, then remove the source.
  if (auto ec = copy_file_replacing(source, destination))
    throw FileError("Failed to copy file during rename: " + system_info::os_error_text(ec));
  // Only reached once the copy succeeded, so a failed copy leaves the source in place.
  remove_file(source);  // a source that stays behind is not a failure
}

void delete_file(const fs::path& file) {
  if (auto ec = remove_file(file)) throw FileError("Failed to delete file: " + system_info::os_error_text(ec));
}

void write_json_file(const fs::path& file, std::string_view content) {
  if (auto kind = platform::non_regular_kind(file))
    throw FileError("Failed to write JSON file: " + platform::not_regular_text(file, *kind));
  if (auto ec = write_file_replacing(file, content))
    throw FileError("Failed to write JSON file: " + system_info::os_error_text(ec));
}

}  // namespace tavro::files

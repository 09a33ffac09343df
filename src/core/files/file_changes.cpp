#include "core/files/file_changes.h"

#include "core/files/file_access_guard.h"
#include "core/files/file_ops.h"
#include "platform/regular_file.h"
#include "platform/system_info/os_text.h"
#include "core/files/file_error.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace tavro::files {

namespace fs = std::filesystem;

void create_dir(const PathGrants& grants, std::string_view path) {
  fs::path target = resolve_allowed_new_path(grants, path);
  if (auto ec = create_dir_all(target)) throw FileError("Failed to create directory: " + system_info::os_error_text(ec));
}

void rename_file(const PathGrants& grants, std::string_view from, std::string_view to) {
  fs::path source = resolve_allowed_existing_path(grants, from);
  // A folder that holds the back end's records stays where it is.
  if (grants.protects(source, true)) throw FileError("Path is outside allowed roots: " + system_info::path_text(source));
  fs::path destination = resolve_allowed_write_target(grants, to);
  if (std::rename(source.c_str(), destination.c_str()) == 0) return;
  // Across volumes a rename is refused: copy, then remove the source.
  if (auto ec = copy_file_replacing(source, destination))
    throw FileError("Failed to copy file during rename: " + system_info::os_error_text(ec));
  remove_file(source);  // a source that stays behind is not a failure
}

void delete_file(const PathGrants& grants, std::string_view path) {
  fs::path target = resolve_allowed_existing_path(grants, path);
  if (auto ec = remove_file(target)) throw FileError("Failed to delete file: " + system_info::os_error_text(ec));
}

void write_json_file(const PathGrants& grants, std::string_view path, std::string_view content) {
  fs::path target = resolve_allowed_write_target(grants, path);
  if (auto kind = platform::non_regular_kind(target))
    throw FileError("Failed to write JSON file: " + platform::not_regular_text(target, *kind));
  if (auto ec = write_file_replacing(target, content))
    throw FileError("Failed to write JSON file: " + system_info::os_error_text(ec));
}

}  // namespace tavro::files

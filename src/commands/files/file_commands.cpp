/*
 * Carries out the page's file changes and its requests to open paths. The changing operations
 * first turn the page's text into a resolved path through the guard, then work only on that
 * result, and convert a system error into a CommandError with a fixed opening phrase. The opening
 * operations skip the guard, check existence with stat and hand an absolute path to the opener.
 */
#include "commands/files/file_commands.h"

#include "commands/files/file_access_guard.h"
#include "commands/files/file_ops.h"
#include "platform/regular_file.h"
#include "platform/system_info/os_text.h"
#include "commands/surface/command_call.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace tavro::files {

namespace fs = std::filesystem;
using surface::CommandError;

void create_dir(const surface::PathGrants& grants, std::string_view path) {
  fs::path target = resolve_allowed_new_path(grants, path);
  if (auto ec = create_dir_all(target)) throw CommandError("Failed to create directory: " + system_info::os_error_text(ec));
}

// The source must already exist and pass both checks before the destination is looked at.
void rename_file(const surface::PathGrants& grants, std::string_view from, std::string_view to) {
  fs::path source = resolve_allowed_existing_path(grants, from);
  // A folder that holds the back end's records stays where it is.
  if (grants.protects(source, true)) throw CommandError("Path is outside allowed roots: " + system_info::path_text(source));
  fs::path destination = resolve_allowed_write_target(grants, to);
  // Any failed rename, whatever the cause, goes on to the copy, so the error the page sees is the
  // copy's. The source is removed only once the copy is in place, so a failed copy loses nothing.
  if (std::rename(source.c_str(), destination.c_str()) == 0) return;
  // Across volumes a rename is refused: copy, then remove the source.
  if (auto ec = copy_file_replacing(source, destination))
    throw CommandError("Failed to copy file during rename: " + system_info::os_error_text(ec));
  remove_file(source);  // a source that stays behind is not a failure
}

// Removal goes through unlink, so a folder ends in the error below.
void delete_file(const surface::PathGrants& grants, std::string_view path) {
  fs::path target = resolve_allowed_existing_path(grants, path);
  if (auto ec = remove_file(target)) throw CommandError("Failed to delete file: " + system_info::os_error_text(ec));
}

void write_json_file(const surface::PathGrants& grants, std::string_view path, std::string_view content) {
  fs::path target = resolve_allowed_write_target(grants, path);
  // Checked before the write so that a pipe, device or folder at the target is reported by its
  // kind.
  if (auto kind = platform::non_regular_kind(target))
    throw CommandError("Failed to write JSON file: " + platform::not_regular_text(target, *kind));
  if (auto ec = write_file_replacing(target, content))
    throw CommandError("Failed to write JSON file: " + system_info::os_error_text(ec));
}

namespace {

// Because stat follows links, a link whose target is gone counts as missing, as does a path that
// stat cannot reach.
bool exists_following_links(std::string_view path, struct stat& st) {
  return ::stat(std::string(path).c_str(), &st) == 0;
}

}  // namespace

void open_path(surface::Opener& opener, std::string_view path) {
  struct stat st;
  if (!exists_following_links(path, st)) throw CommandError("Path does not exist: " + std::string(path));
  // The opener takes a literal path; a relative one is taken from the working folder.
  if (auto err = opener.open(fs::absolute(std::string(path)).string())) throw CommandError("Failed to open path: " + *err);
}

void open_path_in_file_manager(surface::Opener& opener, std::string_view path) {
  struct stat st;
  if (!exists_following_links(path, st)) throw CommandError("Path does not exist: " + std::string(path));
  fs::path folder(std::string{path});
  // For a file the parent is opened: "/a/b.mp4" opens "/a". A bare "b.mp4" has an empty parent and
  // is refused, even though stat found it in the working folder.
  if (!S_ISDIR(st.st_mode)) {
    fs::path parent = folder.parent_path();
    if (parent.empty()) throw CommandError("Cannot resolve parent directory for path: " + std::string(path));
    folder = parent;
  }
  if (auto err = opener.open(fs::absolute(folder).string())) throw CommandError("Failed to open folder: " + *err);
}

}  // namespace tavro::files

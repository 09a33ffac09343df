/*
 * Opens paths with the system's handler and reports failures as CommandError. The two path
 * commands require the path to exist, while the custom models folder is created on demand; all
 * make the path absolute before the opener sees it.
 */
#include "commands/files/open_paths.h"

#include "commands/surface/command_call.h"
#include "core/files/file_ops.h"
#include "platform/system_info/os_text.h"

#include <sys/stat.h>

#include <string>

namespace tavro::files {

namespace fs = std::filesystem;
using surface::CommandError;

namespace {

// Any stat failure counts as missing, including a link whose target is gone.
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
  // A file is swapped for its folder: "/m/x.onnx" opens "/m". A bare file name has no parent part
  // and is refused.
  if (!S_ISDIR(st.st_mode)) {
    fs::path parent = folder.parent_path();
    if (parent.empty()) throw CommandError("Cannot resolve parent directory for path: " + std::string(path));
    folder = parent;
  }
  if (auto err = opener.open(fs::absolute(folder).string())) throw CommandError("Failed to open folder: " + *err);
}

// An existing folder passes straight through, so repeated calls are fine.
void open_custom_models_folder(surface::Opener& opener, const fs::path& folder) {
  if (auto ec = create_dir_all(folder))
    throw CommandError("Failed to create models directory: " + system_info::os_error_text(ec));
  if (auto err = opener.open(fs::absolute(folder).string())) throw CommandError("Failed to open folder: " + *err);
}

}  // namespace tavro::files

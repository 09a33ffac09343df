/*
 * Both commands answer the path chosen in a dialog; create_project writes the file before
 * returning, so a failed write throws instead of answering.
 */
#include "commands/files/project_files.h"

#include "commands/files/file_dialogs.h"
#include "core/files/project_file.h"

namespace tavro::files {

std::optional<std::string> create_project(const surface::AppHandle& app) {
  auto path = choose_path(app, create_project_dialog());
  if (path) write_new_project(*path);
  return path;
}

std::optional<std::string> open_project(const surface::AppHandle& app) { return choose_path(app, open_project_dialog()); }

}  // namespace tavro::files

// The native file and folder dialogs of the page's commands. Each call opens one dialog, waits
// for the user and answers the chosen path as text (invalid UTF-8 replaced by U+FFFD), or
// nothing when the user cancels. A chosen path is granted to the page for this session.
#pragma once

#include "commands/surface/app_handle.h"

#include <optional>
#include <string>

namespace tavro::files {

enum class DialogKind { PickFile, PickFolder, SaveFile };

struct DialogRow {
  DialogKind kind;
  surface::FileDialogOptions options;
};

// The dialogs of the system, one row each.
DialogRow video_file_dialog();          // select_video_file
DialogRow output_directory_dialog();    // select_output_directory
DialogRow temp_directory_dialog();      // select_temp_directory
DialogRow custom_model_source_dialog(); // pick_custom_model_source
DialogRow create_project_dialog();      // create_project
DialogRow open_project_dialog();        // open_project

// Shows the dialog and answers the chosen path, granted to the page.
std::optional<std::string> choose_path(const surface::AppHandle& app, const DialogRow& row);

}  // namespace tavro::files

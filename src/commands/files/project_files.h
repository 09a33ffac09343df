// The project commands: create_project writes a new project file where the user chooses;
// open_project only answers the chosen path.
#pragma once

#include "commands/surface/app_handle.h"

#include <optional>
#include <string>

namespace tavro::files {

// The chosen path after the skeleton was written there, or nothing when the user cancelled.
// Throws FileError("Failed to write project file: ...") when it cannot be written.
std::optional<std::string> create_project(const surface::AppHandle& app);
std::optional<std::string> open_project(const surface::AppHandle& app);

}  // namespace tavro::files

// Project files: a project is a "tavro" file whose path identifies it. create_project writes the
// fixed skeleton where the user chooses; open_project only answers the chosen path.
#pragma once

#include "commands/surface/app_handle.h"

#include <optional>
#include <string>

namespace tavro::files {

// The skeleton every new project file holds: three sections, keys in byte order, two-space
// indentation, no line break after the closing brace.
std::string project_skeleton();

// The chosen path after the skeleton was written there, or nothing when the user cancelled.
// Throws surface::CommandError("Failed to write project file: ...") when it cannot be written.
std::optional<std::string> create_project(const surface::AppHandle& app);
std::optional<std::string> open_project(const surface::AppHandle& app);

}  // namespace tavro::files

// Project files: a project is a "tavro" file whose path identifies it; a new one holds a fixed
// skeleton.
#pragma once

#include <string>

namespace tavro::files {

// The skeleton every new project file holds: three sections, keys in byte order, two-space
// indentation, no line break after the closing brace.
std::string project_skeleton();

// Writes the skeleton as the whole file at `path` (atomically) and prints "Project created at:"
// with the path. Throws FileError("Failed to write project file: ...") when it cannot be written.
void write_new_project(const std::string& path);

}  // namespace tavro::files

// Starting the installed application again in place of this process, once its exit path has run.
#pragma once

#include <filesystem>
#include <string>

namespace tavro::updater {

// Replaces the process image with `executable` and the same arguments, with the signal mask
// cleared and no descriptor beyond the standard three left open. Answers only on failure, with
// the cause.
std::string exec_restart(const std::filesystem::path& executable, char** argv);

}  // namespace tavro::updater

// Putting a verified update package in place: a tar archive (gzip or not) of the application's
// files is unpacked beside the installed ones and each top-level entry is swapped in by rename,
// so a failure part-way puts the previous files back and leaves nothing half-written. The
// running executable keeps its old file open; the next start runs the new one.
#pragma once

#include <filesystem>
#include <string>

namespace tavro::updater {

// `package` lies inside `install_dir` (same file system). The package must hold `required_entry`
// (the executable's file name) at its top level. Throws UpdateError("Failed to install update: ...").
void install_package(const std::filesystem::path& package, const std::filesystem::path& install_dir,
                     const std::string& required_entry);

}  // namespace tavro::updater

// Where the external runtime folder lies: the folder that holds the runtime's Python, FFmpeg,
// VapourSynth, the model files and the runtime packages.
#pragma once

#include "core/python_runtime/host_folders.h"

#include <filesystem>
#include <vector>

namespace tavro::python_runtime {

// The per-user folder: the local data folder (or "." when unknown), "tavro", "external".
// Nothing is created or tested.
std::filesystem::path fallback_external_root(const HostFolders& folders);

// The resource folder's "external" entry when the resource folder is known and the entry exists,
// else the per-user folder. Never fails, creates nothing.
std::filesystem::path external_root_dir(const HostFolders& folders);

// The per-user folder first (whether or not it exists), then the resource folder's "external"
// entry when it exists and is another path.
std::vector<std::filesystem::path> external_root_candidates(const HostFolders& folders);

}  // namespace tavro::python_runtime

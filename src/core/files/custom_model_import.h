// import_custom_model: copies a user's ONNX or PyTorch model file into the custom-model folder
// and, when a classification is given, records it in the folder's manifest.
#pragma once

#include "types/custom_model_classification.h"

#include <filesystem>
#include <optional>
#include <string>
#include <mutex>
#include <string_view>

namespace tavro::files {

// `source` is the path the file-access model answered for the page's source (an existing file the
// page may read); it must end in ".onnx" or ".pth" in any case. The copy keeps the source's file name, replaces a model of that name, and is
// written under a temporary name that is renamed once complete. Answers the destination path.
// Throws FileError. A failed classification step leaves the copied file in place. The
// manifest's change holds `manifest_mutex`.
std::string import_custom_model(const std::filesystem::path& source, std::mutex& manifest_mutex,
                                const std::optional<types::CustomModelClassification>& classification);

}  // namespace tavro::files

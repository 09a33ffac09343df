// import_custom_model: copies a user's ONNX or PyTorch model file into the custom-model folder
// and, when a classification is given, records it in the folder's manifest.
#pragma once

#include "core/files/file_access.h"
#include "types/custom_model_classification.h"

#include <optional>
#include <string>
#include <mutex>
#include <string_view>

namespace tavro::files {

// The source must pass the file-access guard (as an existing file) and end in ".onnx" or ".pth"
// in any case. The copy keeps the source's file name, replaces a model of that name, and is
// written under a temporary name that is renamed once complete. Answers the destination path.
// Throws FileError. A failed classification step leaves the copied file in place. The
// manifest's change holds `manifest_mutex`.
std::string import_custom_model(const FileAccess& grants, std::mutex& manifest_mutex, std::string_view source_path,
                                const std::optional<types::CustomModelClassification>& classification);

}  // namespace tavro::files

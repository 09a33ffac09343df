// The custom-model library as the page sees it: listing the folder with each file's
// classification, deleting a file, changing a classification and showing the folder.
//
// Each function that can fail throws FileError with the text the page receives.
#pragma once

#include "types/custom_model_classification.h"

#include "base/json/json_types.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::files {

// "0 B" below 1024 bytes, else two decimals of KB, MB or GB (multiples of 1024).
std::string format_model_size(std::uint64_t bytes);

// Every read and read-change-write of a manifest holds `manifest_mutex` (the application's, handed
// down), so that two writers never lose each other's entries.

// The .onnx and .pth files directly inside `folder` (exact lower-case extensions), sorted by name,
// as CustomModelInfo records; a missing folder lists nothing.
nlohmann::ordered_json list_custom_models(std::mutex& manifest_mutex, const std::filesystem::path& folder);
// The models of several folders (custom_model_folders()), sorted by name; a name found in an
// earlier folder hides the same name in a later one.
nlohmann::ordered_json list_custom_models(std::mutex& manifest_mutex, const std::vector<std::filesystem::path>& folders);

void delete_custom_model(std::mutex& manifest_mutex, const std::filesystem::path& folder, std::string_view filename);

// A null classification removes the file's entry; the manifest is written in both cases.
void update_custom_model_classification(std::mutex& manifest_mutex, const std::filesystem::path& folder,
                                        std::string_view filename,
                                        const std::optional<types::CustomModelClassification>& classification);

}  // namespace tavro::files

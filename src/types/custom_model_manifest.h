// custom_models_manifest.json in the custom-model folder: model file name -> how the model is
// classified.
#pragma once

#include "types/record_writer.h"

#include "json/record_reader.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

struct CustomModelManifestEntry {
  std::string operation_type;  // "upscaling", "restoration", "interpolation" when written by the models commands
  std::string engine;          // the algorithm the model is classified under
  std::optional<std::vector<std::string>> compatible_backends;
  bool operator==(const CustomModelManifestEntry&) const = default;
};

using CustomModelManifest = std::map<std::string, CustomModelManifestEntry>;

inline constexpr const char* kCustomModelManifestFile = "custom_models_manifest.json";

// Throws json::ReadError.
CustomModelManifestEntry parse_custom_model_manifest_entry(std::string_view text);
// The whole file: an object of entries; an empty or white-space-only text is the empty manifest.
// Of two equal file names the later entry stays. Throws json::ReadError.
CustomModelManifest parse_custom_model_manifest(std::string_view text);

// compatibleBackends is written as null when there is none.
OrderedJson write_custom_model_manifest_entry(const CustomModelManifestEntry& entry);
// The file's text, indented by two spaces.
std::string custom_model_manifest_text(const CustomModelManifest& manifest);
// Writes the file in `folder` through a temporary name renamed over it once complete, so that a
// failed write never leaves a half-written manifest. Throws AtomicWriteError.
void store_custom_model_manifest(const std::filesystem::path& folder, const CustomModelManifest& manifest);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::CustomModelManifestEntry> {
  static const RecordSpec<types::CustomModelManifestEntry>& spec();
};

}  // namespace tavro::json

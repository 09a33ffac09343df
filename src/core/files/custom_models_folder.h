// The custom-model folder and its manifest: where user-supplied model files live, and the
// shared routines that read, normalise and rewrite their classifications.
//
// Each function that can fail throws FileError with the text the page receives.
#pragma once

#include "types/custom_model_classification.h"
#include "types/custom_model_manifest.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tavro::files {

// <data>/tavro/models/custom, where <data> is $APPDATA when it is set (and UTF-8), else the local
// data folder ($XDG_DATA_HOME or ~/.local/share); the relative path tavro/models/custom only when
// neither is known. Never fails and creates nothing.
std::filesystem::path custom_models_dir();

// The folders that hold custom models, newest first: custom_models_dir(), then tavro/models/custom
// under the working folder when it exists and is another folder (where earlier versions stored
// imported models when $APPDATA was unset).
std::vector<std::filesystem::path> custom_model_folders();

// The model file `name` (a plain file name) in the first folder of custom_model_folders() that
// holds it.
std::optional<std::filesystem::path> find_custom_model_file(std::string_view name);

// The manifests of every folder of custom_model_folders(), merged; the newest folder's entry wins.
types::CustomModelManifest read_custom_model_manifests();

// Trims and lower-cases the operation, engine and backends (blank backends are dropped).
// "Invalid operation type for custom model classification" unless the operation is upscaling,
// restoration or interpolation; "Algorithm is required for custom model classification" for a
// blank engine.
types::CustomModelManifestEntry manifest_entry_from_classification(const types::CustomModelClassification& c);

// The manifest in `folder`; a missing or blank file is the empty manifest. A file that does not
// parse is renamed to "custom_models_manifest.json.unreadable" (replacing an earlier one) and the
// manifest is empty; only when that rename fails is the parse error raised.
types::CustomModelManifest read_custom_model_manifest(const std::filesystem::path& folder);

// Creates the folder if needed and replaces the manifest (through a temporary file).
void write_custom_model_manifest(const std::filesystem::path& folder, const types::CustomModelManifest& manifest);

}  // namespace tavro::files

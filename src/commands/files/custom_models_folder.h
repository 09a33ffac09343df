// The custom-model folder and its manifest: where user-supplied model files live, and the
// shared routines that read, normalise and rewrite their classifications.
//
// Each function that can fail throws shell::CommandError with the text the page receives.
#pragma once

#include "types/custom_model_classification.h"
#include "types/custom_model_manifest.h"

#include <filesystem>
#include <mutex>

namespace tavro::commands {

// $APPDATA/tavro/models/custom; with $APPDATA unset or not UTF-8 the relative path
// tavro/models/custom. Never fails and creates nothing.
std::filesystem::path custom_models_dir();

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

// Held across every read-change-write of the manifest so that two writers never lose each
// other's entries.
std::mutex& custom_model_manifest_mutex();

}  // namespace tavro::commands

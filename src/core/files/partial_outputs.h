// Partial outputs of the older processing design, which wrote its work to temporary files in the
// legacy output folder (the user's cache folder joined with "tavro"). Nothing here creates that
// folder or removes its partial outputs; only its temporary JSON files are removed.
#pragma once

#include "core/files/file_access.h"
#include "core/pipeline/partial_output_ledger.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::files {

// Names beginning with "interp_tmp_", "upscale_tmp_", "restoration_tmp_" or "effect_tmp_".
bool is_legacy_partial_output(std::string_view name);
// Names beginning with "tmp_" and ending in ".json".
bool is_legacy_temp_json(std::string_view name);

// The legacy partial outputs in listing order. Throws FileError("Could not determine
// cache directory") when there is no cache folder; a missing folder gives an empty list.
std::vector<std::filesystem::path> list_legacy_partial_outputs();

// finalize_partial_output: removes the legacy temporary JSON files and answers "Cleaned up N
// legacy temporary file(s)" for the N partial outputs found; throws FileError
// ("no_legacy_temp_files") when there are none.
std::string finalize_partial_output(const std::function<void(std::string_view)>& diagnostic = {});

// get_latest_partial_output: the newest partial output a job left behind (stopped, ended by the
// exit, short, or kept after a crash) that still exists; else the newest legacy partial output;
// else nothing.
std::optional<std::string> get_latest_partial_output(const FileAccess& grants, pipeline::PartialOutputRecords& records);

}  // namespace tavro::files

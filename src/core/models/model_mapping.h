// Model names as the interface and job requests use them ("rife-46", "gmf-union", "denoise")
// translated into the file or folder names the model packs hold ("rife_v4.6.onnx", "GMFSS - Union",
// "drunet_color.onnx"). The answer is a name, not a path; the model search turns it into a file.
// Diagnostics are single lines on standard error with the prefix "[tavro][model-mapping]".
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tavro::models {

struct ModelAlias {
  std::string_view key;   // lower-case model name
  std::string_view file;  // the file or folder name it stands for
};

struct ModelFamily {
  std::string_view label;
  std::span<const std::string_view> words;  // selects the family when the engine id contains one
  std::span<const ModelAlias> aliases;
};

// The model families other than RIFE, in the order they are tested.
std::span<const ModelFamily> model_families();

// The file or folder name to look for. RIFE engines follow the version rule ("rife-46" gives
// "rife_v4.6.onnx"); other engines look the lower-cased name up in their family's table; a name
// without an entry, or an engine of no family, passes through unchanged. Never fails.
std::string map_model_to_file(std::string_view engine_id, std::string_view model_name);

// The family table's file for the lower-cased name, else the name unchanged.
std::string lookup_model_alias(std::string_view lower_name, std::string_view name, std::span<const ModelAlias> table,
                               std::string_view family_label);

}  // namespace tavro::models

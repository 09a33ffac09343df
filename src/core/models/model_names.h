// File-name pieces and the comparison key by which model names are matched to files.
#pragma once

#include "base/text/utf8.h"
#include <string>
#include <string_view>
#include <vector>

namespace tavro::models {

// The model key: the full Unicode lower-case mapping with every '-', '_' and '.' removed.
// "RIFE_v4.26-Heavy.onnx" gives "rifev426heavyonnx".
std::string normalize_model_key(std::string_view name);

// The extension of a file name: the text behind its last '.', unless that '.' is the first
// character; empty when there is none.
std::string_view file_name_extension(std::string_view name);
// The file name without its extension and the dot before it.
std::string_view file_name_stem(std::string_view name);

// Whether `extension` equals one of `accepted` ignoring ASCII case.
bool extension_accepted(std::string_view extension, const std::vector<std::string>& accepted);

}  // namespace tavro::models

/*
 * Splits file names at their last dot and builds comparison keys; the split functions return views
 * into the caller's text, which must outlive them.
 */
#include "core/models/model_names.h"
#include "base/text/utf8.h"
#include "base/text/ascii.h"

#include "core/models/text_case.h"

#include <cstdint>

namespace tavro::models {

std::string normalize_model_key(std::string_view name) {
  std::string lower = unicode_lower(name);
  std::string key;
  key.reserve(lower.size());
  for (char c : lower) {
    if (c != '-' && c != '_' && c != '.') key.push_back(c);
  }
  return key;
}

std::string_view file_name_extension(std::string_view name) {
  auto dot = name.rfind('.');
  // A leading dot does not count: ".onnx" has no extension and is all stem, whereas "model." has
  // an empty extension and the stem "model".
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view file_name_stem(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool extension_accepted(std::string_view extension, const std::vector<std::string>& accepted) {
  for (const std::string& entry : accepted) {
    // ASCII lowering keeps the length, so unequal sizes are rejected before any copy is made.
    if (entry.size() == extension.size() && text::ascii_lower(entry) == text::ascii_lower(extension)) return true;
  }
  return false;
}

}  // namespace tavro::models

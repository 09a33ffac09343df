// The argument "classification" of import_custom_model and update_custom_model_classification.
#pragma once

#include "json/record_reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

using json::Json;
using U32Pair = std::array<std::uint32_t, 2>;

// What an imported custom model does.
struct CustomModelClassification {
  std::string operation_type;
  std::string engine;
  std::optional<std::vector<std::string>> compatible_backends;
  bool operator==(const CustomModelClassification&) const = default;
};

CustomModelClassification read_custom_model_classification(const Json& value);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::CustomModelClassification> {
  static const RecordSpec<types::CustomModelClassification>& spec();
};

}  // namespace tavro::json

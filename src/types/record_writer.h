// Building blocks of the record writers. A record is written as an ordered value whose members
// stand in the record's declaration order; generic values keep their keys in ascending byte
// order. Written compactly these are the command replies and event payloads; files and the
// command line use the indented form (two spaces, ": " after each key).
#pragma once

#include "json/document.h"

#include "base/json/json_types.h"

#include <optional>
#include <string>
#include <vector>

namespace tavro::types {

using OrderedJson = nlohmann::ordered_json;

// The value, or null when there is none.
template <typename T>
OrderedJson or_null(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// A 64-bit float; NaN and the infinities become null.
OrderedJson f64_value(double value);
// A 32-bit float in the shortest decimal form that reads back to the same 32-bit value (0.1f as
// 0.1); NaN and the infinities become null.
OrderedJson f32_value(float value);

// A generic value as held: object members in ascending byte order of their keys.
OrderedJson generic_value(const json::Json& value);
OrderedJson generic_list(const std::vector<json::Json>& values);
OrderedJson text_list(const std::vector<std::string>& texts);

// A list written element by element with the element's own writer.
template <typename T, typename Write>
OrderedJson list_of(const std::vector<T>& items, Write write) {
  OrderedJson out = OrderedJson::array();
  for (const auto& item : items) out.push_back(write(item));
  return out;
}

// Compact text: no white space. Bytes that are not UTF-8 are written as U+FFFD, so writing
// never fails.
std::string compact_text(const OrderedJson& value);
// Indented by two spaces per level, one member or element per line.
std::string pretty_text(const OrderedJson& value);

}  // namespace tavro::types

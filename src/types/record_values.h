// Value readers that records need beyond the engine's own: 64-bit signed integers, nullable
// values with a reader of their own, and maps from text keys to values.
#pragma once

#include "json/record_reader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tavro::types {

// An integer from -9223372036854775808 to 9223372036854775807: "i64".
std::int64_t read_i64(const json::View& v);

// Null gives none; anything else goes to `Read`.
template <auto Read>
auto read_nullable(const json::View& v) -> std::optional<decltype(Read(v))> {
  if (v.kind() == json::Kind::Null) return std::nullopt;
  return Read(v);
}

// An object whose member keys become the map's keys ("a map"); of two equal keys the later value
// stays, without an error.
template <typename T, auto Read = &json::read_value<T>>
std::map<std::string, T> read_map(const json::View& v) {
  if (v.kind() != json::Kind::Object) json::fail_type(v, "a map");
  std::map<std::string, T> out;
  v.for_each_member([&](std::string_view key, const json::View& value) { out.insert_or_assign(std::string(key), Read(value)); });
  return out;
}

}  // namespace tavro::types

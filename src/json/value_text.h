// Texts that describe JSON values in reader errors: "invalid type: null, expected a string",
// "invalid value: integer `-1`, expected u32". Every reader of command arguments and records
// words its errors through these helpers so that the texts stay the same everywhere.
#pragma once

#include "base/json/json_types.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavro::json {

using Json = nlohmann::json;

// "null", "boolean `true`", "integer `5`", "floating point `29.97`", "string \"x\"", "sequence", "map".
std::string describe_found(const Json& value);

// The same descriptions for single values.
std::string describe_boolean(bool value);
std::string describe_unsigned(std::uint64_t value);
std::string describe_signed(std::int64_t value);
std::string describe_float(double value);
std::string describe_string(std::string_view text);

// Shortest text that reads back to the same double: "5.0", "12.34", "0.00001", "1e16", "1.5e-7".
std::string format_float(double value);

// A string written with the escapes of a debug rendering: quotes, backslashes, control characters,
// characters that are not printable and combining marks (\u{301}).
std::string quote_string(std::string_view text);

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value_integer(const Json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
std::string unknown_variant(std::string_view variant, std::string_view expected_list);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string variant_list(std::span<const std::string_view> names);

}  // namespace tavro::json

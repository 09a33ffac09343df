// Texts that describe JSON values in reader errors: "invalid type: null, expected a string",
// "invalid value: integer `-1`, expected u32". Every reader of command arguments and records
// words its errors through these helpers so that the texts stay the same everywhere.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tavro::json {

using Json = nlohmann::json;

// "null", "boolean `true`", "integer `5`", "floating point `29.97`", "string \"x\"", "sequence", "map".
std::string describe_found(const Json& value);

// Shortest text that reads back to the same double, always with a decimal point ("1920.0").
std::string format_float(double value);

// A string written with the escapes of a debug rendering: quotes, backslashes and control characters.
std::string quote_string(std::string_view text);

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value_integer(const Json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);
std::string unknown_variant(std::string_view variant, std::string_view expected_list);

}  // namespace tavro::json

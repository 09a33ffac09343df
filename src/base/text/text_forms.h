// Text forms: fixed and shortest decimal numbers, decimal and unsigned parsing, trimming.
#pragma once

#include "base/text/utf8.h"
#include <optional>
#include <string>
#include <string_view>

namespace tavro::text {

// `value` with exactly `decimals` digits after the point, rounded from the exact binary value to
// the nearest, ties to even (2.5 with no decimals reads "2", 3.5 reads "4").
std::string fixed_decimals(double value, int decimals);

// The shortest decimal text that reads back as the same double, in positional notation without
// an exponent; whole numbers have no point (5 -> "5", 7.5 -> "7.5", 0.0001 -> "0.0001", 1e21 ->
// "1000000000000000000000").
std::string shortest_decimal(double value);

// Reads a whole text as a decimal floating-point number (optional sign, digits with an optional
// fraction and exponent, or inf, infinity, nan in any case); no surrounding blanks.
std::optional<double> parse_decimal(std::string_view text);

// An unsigned 64-bit decimal: optional leading "+", digits only, no overflow.
std::optional<unsigned long long> parse_u64(std::string_view text);

// Blanks (Unicode White_Space of the ASCII range and the common wider ones) removed at both ends.
std::string trim(std::string_view text);

// `text` without the bytes of `set` at either end.
std::string_view trim_bytes(std::string_view text, std::string_view set);

// The C locale's white space (space, \t, \n, \v, \f, \r) removed at both ends.
std::string_view trim_ascii_space(std::string_view text);

// A line of a text file without the spaces and tabs at either end and the carriage returns (of a
// CRLF ending) at its end.
std::string_view trim_line(std::string_view line);

}  // namespace tavro::text

// Percent-encoding of URL parts (query values, path segments) and its decoding.
#pragma once

#include <string>
#include <string_view>

namespace tavro::text {

// ASCII letters, digits, "-", ".", "_" and "~" kept; every other byte as "%" and two upper-case
// hexadecimal digits (a space is %20, ":" is %3A).
std::string percent_encode(std::string_view value);

// Every "%" with two hexadecimal digits (either case) becomes that byte; any other "%" is kept;
// "+" stays "+". The result may be invalid UTF-8; callers check.
std::string percent_decode(std::string_view value);

}  // namespace tavro::text

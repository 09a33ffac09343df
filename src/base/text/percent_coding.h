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

// A message with the query and fragment of every http(s) address in it left out, for log lines:
// "Request failed for https://h/p?a=b: x" -> "Request failed for https://h/p: x". An address ends at
// white space, or at a ':' followed by white space or the end.
std::string without_url_queries(std::string_view message);

}  // namespace tavro::text

// Trimming, ASCII case and prefix/suffix tests on the texts the dependency manager reads
// (catalog fields, file names, URLs).
#pragma once

#include "base/text/ascii.h"

#include <string>
#include <string_view>

namespace tavro::dependencies::detail {

inline std::string trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

using text::ascii_lower;

inline bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

inline bool starts_with(std::string_view s, std::string_view head) { return s.compare(0, head.size(), head) == 0; }

}  // namespace tavro::dependencies::detail

// Small helpers the dependency manager's files share: its log target, trimming, ASCII case,
// path and error texts.
#pragma once

#include "base/runtime/log_facility.h"
#include "base/text/ascii.h"
#include "base/text/utf8.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tavro::dependencies::detail {

inline auto logger() { return log_target("app_lib::commands::dependency_manager"); }

// For " a b\n" the first kept index is 1 and the last is 3, so 3 - 1 + 1 = 3 characters remain: "a
// b". Text of whitespace alone gives an empty string.
inline std::string trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

using text::ascii_lower;

// The size test comes first because the subtraction would wrap around for a tail longer than the
// text.
inline bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// compare cuts the range at the end of the text, so a shorter text simply compares unequal.
inline bool starts_with(std::string_view s, std::string_view head) { return s.compare(0, head.size(), head) == 0; }

inline std::string os_text(int error) { return std::error_code(error, std::system_category()).message(); }

inline std::string path_text(const std::filesystem::path& p) { return text::lossy_utf8(p.string()); }

inline std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace tavro::dependencies::detail

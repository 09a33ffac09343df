/*
 * Digs the frame number out of a log line that may be quoted and escaped: it undoes the quoting,
 * cuts out the field after "frame=" and converts it digit by digit. Bad input gives nullopt, not
 * an exception.
 */
#include "core/integration/progress_frame.h"

#include <string>

namespace tavro::integration {

std::optional<std::uint64_t> parse_ffmpeg_progress_frame(std::string_view payload) {
  while (!payload.empty() && payload.front() == '"') payload.remove_prefix(1);
  while (!payload.empty() && payload.back() == '"') payload.remove_suffix(1);
  std::string text;
  text.reserve(payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] == '\\' && i + 1 < payload.size() && payload[i + 1] == '"') {
      text += '"';
      ++i;
    } else {
      text += payload[i];
    }
  }
  auto at = text.find("frame=");
  if (at == std::string::npos) return std::nullopt;
  // In "frame=  120 fps=30" the scan stops at the "f" of "fps", and trimming leaves "120".
  std::size_t start = at + 6, end = start;
  while (end < text.size() && (text[end] == ' ' || (text[end] >= '0' && text[end] <= '9'))) ++end;
  std::string_view field(text.data() + start, end - start);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying: 18446744073709551615 still passes, while a last digit
    // of 6 is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace tavro::integration

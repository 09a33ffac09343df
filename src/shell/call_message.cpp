#include "shell/call_message.h"

#include <optional>
#include <string>

namespace tavro::shell {

namespace {

// The JSON parser reads the number "-0" as the integer 0, losing its sign; the readers of command
// arguments take "-0" as a float, like every number that is not a plain integer. Answers the text
// with each bare "-0" written "-0.0" (a float the parser keeps), or nothing when the text has none.
std::optional<std::string> with_negative_zero_as_float(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c != '-' || i + 1 >= text.size() || text[i + 1] != '0') continue;
    const std::size_t after = i + 2;
    if (after < text.size()) {
      const char next = text[after];
      if ((next >= '0' && next <= '9') || next == '.' || next == 'e' || next == 'E') continue;
    }
    if (!out) out.emplace().reserve(text.size() + 8);
    out->append(text.substr(copied, after - copied));
    out->append(".0");
    copied = after;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace

Json parse_call_message(std::string_view text) {
  const std::optional<std::string> rewritten = with_negative_zero_as_float(text);
  if (rewritten) text = *rewritten;
  bool too_deep = false;
  Json value = Json::parse(
      text,
      [&too_deep](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxMessageDepth) too_deep = true;
        return !too_deep;
      },
      false);
  if (too_deep) return Json(Json::value_t::discarded);
  return value;
}

}  // namespace tavro::shell

#include "shell/call_message.h"

namespace tavro::shell {

Json parse_call_message(std::string_view text) {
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

#include "shell/call_message.h"

#include <optional>
#include <string>

namespace tavro::shell {

using surface::Json;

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

// Reads events until the top-level "id" member's value, then stops.
class CallIdReader : public nlohmann::json_sax<Json> {
 public:
  Json id;

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool) override { return scalar(Json()); }
  bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
  bool string(string_t& v) override { return scalar(Json(v)); }
  bool binary(binary_t&) override { return scalar(Json()); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return depth_ == 0 ? false : open(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    next_is_id_ = depth_ == 1 && k == "id";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool scalar(Json v) {
    if (!next_is_id_) return true;
    if (v.is_number() || v.is_string()) id = std::move(v);
    return false;
  }
  bool open() {
    if (next_is_id_) return false;  // an id that is an object or an array is no id
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool next_is_id_ = false;
};

}  // namespace

Json read_call_id(std::string_view text) {
  CallIdReader reader;
  Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, false);
  return reader.id;
}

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

#include "shell/call_message.h"

#include <algorithm>
#include <optional>
#include <string>

namespace tavro::shell {

using surface::Json;

namespace {

// Follows the strings of JSON text read a character at a time: answers whether text[i] belongs to a
// string (its quotes included), stepping `i` over the character an escape takes.
class JsonStrings {
 public:
  bool inside(std::string_view text, std::size_t& i) {
    const char c = text[i];
    if (in_string_) {
      if (c == '\\') ++i;
      else if (c == '"') in_string_ = false;
      return true;
    }
    if (c == '"') in_string_ = true;
    return in_string_;
  }

 private:
  bool in_string_ = false;
};

// The JSON parser reads the number "-0" as the integer 0, losing its sign; the readers of command
// arguments take "-0" as a float, like every number that is not a plain integer. Answers the text
// with each bare "-0" written "-0.0" (a float the parser keeps), or nothing when the text has none.
std::optional<std::string> with_negative_zero_as_float(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  JsonStrings strings;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (strings.inside(text, i)) continue;
    const char c = text[i];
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

// The deepest nesting of arrays and objects in the text, strings passed over.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  JsonStrings strings;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (strings.inside(text, i)) continue;
    const char c = text[i];
    if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Walks the members of a top-level object without reading the insides of their values, so a
// member after a value the parser refuses (a lone surrogate, nesting past the limit) is still
// found. Only brackets, quotes and escapes are followed; the values are not checked.
class MemberWalker {
 public:
  explicit MemberWalker(std::string_view text) : t_(text) {}

  // The last "id" member's value when it is a number or a text; null otherwise.
  Json id() {
    Json id;
    skip_space();
    if (!take('{')) return id;
    for (;;) {
      skip_space();
      const std::size_t key_start = i_;
      if (!skip_string()) return id;
      const std::string_view key = t_.substr(key_start, i_ - key_start);
      skip_space();
      if (!take(':')) return id;
      skip_space();
      const std::size_t value_start = i_;
      if (!skip_value()) return id;
      if (const Json name = Json::parse(key, nullptr, false); name.is_string() && name.get_ref<const std::string&>() == "id") {
        Json value = Json::parse(t_.substr(value_start, i_ - value_start), nullptr, false);
        id = value.is_number() || value.is_string() ? std::move(value) : Json();
      }
      skip_space();
      if (!take(',')) return id;
    }
  }

 private:
  bool take(char c) {
    if (i_ >= t_.size() || t_[i_] != c) return false;
    ++i_;
    return true;
  }
  void skip_space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  bool skip_string() {
    if (!take('"')) return false;
    while (i_ < t_.size()) {
      const char c = t_[i_++];
      if (c == '\\') ++i_;
      else if (c == '"') return true;
    }
    return false;
  }
  bool skip_value() {
    if (i_ >= t_.size()) return false;
    const char first = t_[i_];
    if (first == '"') return skip_string();
    if (first == '{' || first == '[') {
      std::size_t depth = 0;
      while (i_ < t_.size()) {
        const char c = t_[i_];
        if (c == '"') {
          if (!skip_string()) return false;
          continue;
        }
        ++i_;
        if (c == '{' || c == '[') ++depth;
        else if ((c == '}' || c == ']') && --depth == 0) return true;
      }
      return false;
    }
    const std::size_t start = i_;
    while (i_ < t_.size() && t_[i_] != ',' && t_[i_] != '}' && t_[i_] != ']' && t_[i_] != ' ' && t_[i_] != '\t' &&
           t_[i_] != '\n' && t_[i_] != '\r')
      ++i_;
    return i_ > start;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

}  // namespace

std::string call_reply_text(const Json& id, bool ok, const Json& value) {
  std::string text = "{\"id\":";
  nlohmann::detail::serializer<Json> out(nlohmann::detail::output_adapter<char, std::string>(text), ' ', Json::error_handler_t::replace);
  out.dump(id, false, false, 0);
  text += ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":";
  out.dump(value, false, false, 0);
  text += '}';
  return text;
}

Json read_call_id(std::string_view text) {
  return MemberWalker(text).id();
}

Json parse_call_message(std::string_view text) {
  const std::optional<std::string> rewritten = with_negative_zero_as_float(text);
  if (rewritten) text = *rewritten;
  // Within the limit no value can be refused for its depth: the plain parser reads it, without the
  // per-value check.
  if (nesting_depth(text) <= static_cast<std::size_t>(kMaxMessageDepth)) return Json::parse(text, nullptr, false);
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

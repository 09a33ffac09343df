#include "shell/call_message.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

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

  // The next member's key (its JSON text, quotes included) and value (its text as written); false
  // at the end of the object or where its structure breaks.
  bool next(std::string_view& key, std::string_view& value) {
    skip_space();
    if (state_ == State::Start) {
      if (!take('{')) return stop();
      skip_space();
    } else if (state_ == State::AfterMember) {
      if (!take(',')) {
        closed_ = take('}');
        return stop();
      }
      skip_space();
    } else {
      return false;
    }
    const std::size_t key_start = i_;
    if (!skip_string()) return stop();
    key = t_.substr(key_start, i_ - key_start);
    skip_space();
    if (!take(':')) return stop();
    skip_space();
    const std::size_t value_start = i_;
    if (!skip_value()) return stop();
    value = t_.substr(value_start, i_ - value_start);
    state_ = State::AfterMember;
    return true;
  }

  // True once next() has stepped past the object's closing brace and only whitespace follows it.
  bool ended_whole() {
    if (!closed_) return false;
    skip_space();
    return i_ == t_.size();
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

  bool stop() {
    state_ = State::Stopped;
    return false;
  }

  enum class State { Start, AfterMember, Stopped };
  std::string_view t_;
  std::size_t i_ = 0;
  State state_ = State::Start;
  bool closed_ = false;
};

// A JSON text written without escapes and with printable ASCII only: its characters are its value.
std::optional<std::string_view> plain_text(std::string_view json) {
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
  const std::string_view inside = json.substr(1, json.size() - 2);
  for (const char c : inside)
    if (c < 0x20 || c > 0x7e || c == '\\' || c == '"') return std::nullopt;
  return inside;
}

// A call id written as a small unsigned integer ("0", "42", as the page's shell numbers its
// calls), read as the parser reads it: an unsigned number.
std::optional<Json> plain_id(std::string_view json) {
  if (auto text = plain_text(json)) return Json(std::string(*text));
  if (json.empty() || json.size() > 15 || (json[0] == '0' && json.size() > 1)) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : json) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return Json(n);
}

// The members of a message as the page's shell writes them: one object with "id", "cmd" and
// "payload" or "bytes", each once, with plain keys and texts, read without building the whole
// message. Nothing when the text has any other form: the full parser then reads it and gives the
// same members, or the error.
std::optional<CallMembers> read_plain_members(std::string_view text) {
  CallMembers out;
  bool seen_id = false, seen_cmd = false, seen_payload = false, seen_bytes = false;
  const auto first = [](bool& seen) { return !std::exchange(seen, true); };
  MemberWalker walker(text);
  std::string_view key, value;
  while (walker.next(key, value)) {
    if (key == "\"id\"" && first(seen_id)) {
      auto id = plain_id(value);
      if (!id) return std::nullopt;
      out.id = std::move(*id);
    } else if (key == "\"cmd\"" && first(seen_cmd)) {
      auto name = plain_text(value);
      if (!name) return std::nullopt;
      out.cmd.emplace(*name);
    } else if (key == "\"bytes\"" && first(seen_bytes)) {
      auto bytes = plain_text(value);
      if (!bytes) return std::nullopt;
      out.bytes.emplace(*bytes);
    } else if (key == "\"payload\"" && first(seen_payload)) {
      if (value == "{}") {
        out.payload = Json::object();
        continue;
      }
      // One level below the message's own object: its limit less one.
      if (nesting_depth(value) >= static_cast<std::size_t>(kMaxMessageDepth)) return std::nullopt;
      const std::optional<std::string> rewritten = with_negative_zero_as_float(value);
      Json payload = Json::parse(rewritten ? std::string_view(*rewritten) : value, nullptr, false);
      if (payload.is_discarded()) return std::nullopt;
      out.payload = std::move(payload);
    } else {
      return std::nullopt;
    }
  }
  if (!walker.ended_whole() || !seen_cmd) return std::nullopt;
  out.well_formed = true;
  return out;
}

}  // namespace

CallMembers read_call_members(std::string_view text) {
  if (auto plain = read_plain_members(text)) return std::move(*plain);
  CallMembers out;
  Json msg = parse_call_message(text);
  if (msg.is_discarded()) {
    out.id = read_call_id(text);
    return out;
  }
  out.well_formed = true;
  if (!msg.is_object()) return out;
  // The members are moved out of the message: it is not read again.
  const auto member = [&msg](const char* key) -> Json* {
    auto it = msg.find(key);
    return it == msg.end() ? nullptr : &*it;
  };
  if (Json* id = member("id")) out.id = std::move(*id);
  if (Json* cmd = member("cmd"); cmd && cmd->is_string()) out.cmd = std::move(cmd->get_ref<std::string&>());
  if (Json* bytes = member("bytes"); bytes && bytes->is_string()) out.bytes = std::move(bytes->get_ref<std::string&>());
  if (Json* payload = member("payload")) out.payload = std::move(*payload);
  return out;
}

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
  MemberWalker walker(text);
  Json id;
  std::string_view key, value;
  while (walker.next(key, value)) {
    if (const Json name = Json::parse(key, nullptr, false); name.is_string() && name.get_ref<const std::string&>() == "id") {
      Json read = Json::parse(value, nullptr, false);
      id = read.is_number() || read.is_string() ? std::move(read) : Json();
    }
  }
  return id;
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

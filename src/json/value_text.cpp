#include "json/value_text.h"

#include <charconv>
#include <cstdio>

namespace tavro::json {

std::string format_float(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (text == "inf" || text == "-inf" || text == "nan" || text == "-nan") return text == "-nan" ? "NaN" : (text == "nan" ? "NaN" : text);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string quote_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char esc[12];
          std::snprintf(esc, sizeof esc, "\\u{%x}", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + quote_string(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "discarded value";
  }
  return "value";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_value_integer(const Json& found, std::string_view expected) {
  return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string unknown_variant(std::string_view variant, std::string_view expected_list) {
  return "unknown variant `" + std::string(variant) + "`, expected " + std::string(expected_list);
}

}  // namespace tavro::json

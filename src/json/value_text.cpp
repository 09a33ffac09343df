/*
 * Builds the message texts of reader errors, without a position, which the caller adds.
 * describe_found picks a describer by the value's type, and invalid_type and invalid_value_integer
 * join its words to what was expected. Floats are written by format_float and strings by
 * quote_string, which decodes UTF-8 one sequence at a time and looks each remaining code point up
 * in the escape table. No state is kept between calls.
 */
#include "json/value_text.h"

#include "json/escape_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavro::json {

namespace {

// Binary search that relies on the ranges being sorted and not overlapping: upper_bound finds the
// first range that starts after cp, so only the range just before it can contain cp.
bool escaped_code_point(std::uint32_t cp) {
  const CodeRange* end = kEscapedRanges + kEscapedRangeCount;
  const CodeRange* it =
      std::upper_bound(kEscapedRanges, end, cp, [](std::uint32_t v, const CodeRange& r) { return v < r.first; });
  if (it == kEscapedRanges) return false;
  --it;
  return cp <= it->last;
}

// Decodes one UTF-8 sequence at `pos`; a malformed byte decodes as U+FFFD of length 1.
std::uint32_t decode_utf8(std::string_view s, std::size_t pos, std::size_t& len) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and miss
  // the range tests.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(pos);
  len = 1;
  if (c < 0x80) return c;
  std::size_t need;
  std::uint32_t cp;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
  } else {
    return 0xFFFD;
  }
  // The last byte needed sits at pos + need, so a sequence cut off by the end of the text stops
  // here before reading past it.
  if (pos + need >= s.size()) return 0xFFFD;
  for (std::size_t i = 1; i <= need; ++i) {
    unsigned char cc = byte(pos + i);
    if ((cc & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Refuses overlong forms, surrogates and values above U+10FFFF. For example, E0 80 80 decodes to
  // 0 and ED A0 80 to U+D800.
  if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0xFFFD;
  // Set only on success. On failure len stays 1, so the caller moves on by one byte and a valid
  // character right after a bad byte is still found.
  len = need + 1;
  return cp;
}

}  // namespace

std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // signbit also sees the sign of -0.0, which a comparison with zero would miss; the result is
  // "-0.0".
  std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0.0";
  char buf[64];
  // Without a precision argument, to_chars gives the fewest digits that read back to the same
  // double: 12.34 becomes "1.234e+01", hence digits "1234", exp10 1 and p 2.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  int p = exp10 + 1;  // digits before the decimal point
  int n = static_cast<int>(digits.size());
  std::string out;
  // Whole numbers are padded with zeros up to 16 digits: 1e15 has p 16 and is written in full,
  // 1e16 has p 17 and takes the exponent form.
  if (n <= p && p <= 16) {
    out = digits + std::string(static_cast<std::size_t>(p - n), '0') + ".0";
  } else if (p >= 1 && p <= 16) {
    // Here n is greater than p, so at least one digit follows the point: "1234" with p 2 gives
    // "12.34".
    out = digits.substr(0, static_cast<std::size_t>(p)) + "." + digits.substr(static_cast<std::size_t>(p));
  } else if (p >= -4 && p <= 0) {
    // 0.00001 has p -4, giving four zeros after the point and then "1"; one power lower switches
    // to the exponent form.
    out = "0." + std::string(static_cast<std::size_t>(-p), '0') + digits;
  } else {
    out = digits.substr(0, 1);
    // append(digits, 1) adds everything from index 1 on, not a single character.
    if (n > 1) out.append(1, '.').append(digits, 1);
    out.append(1, 'e').append(std::to_string(p - 1));
  }
  return sign + out;
}

std::string quote_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len;
    std::uint32_t cp = decode_utf8(text, i, len);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (escaped_code_point(cp)) {
          char esc[16];
          std::snprintf(esc, sizeof esc, "\\u{%x}", static_cast<unsigned>(cp));
          out += esc;
        } else if (cp == 0xFFFD && len == 1) {
          // A malformed byte is replaced so that the message stays valid UTF-8; a U+FFFD really
          // present in the text has len 3.
          out += "\xEF\xBF\xBD";
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string describe_boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }
std::string describe_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_float(double value) { return "floating point `" + format_float(value) + "`"; }
std::string describe_string(std::string_view text) { return "string " + quote_string(text); }

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return describe_boolean(value.get<bool>());
    case Json::value_t::number_integer: return describe_signed(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return describe_unsigned(value.get<std::uint64_t>());
    case Json::value_t::number_float: return describe_float(value.get<double>());
    case Json::value_t::string: return describe_string(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "unit value";
  }
  return "unit value";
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
std::string duplicate_field(std::string_view field) { return "duplicate field `" + std::string(field) + "`"; }

std::string unknown_variant(std::string_view variant, std::string_view expected_list) {
  return "unknown variant `" + std::string(variant) + "`, expected " + std::string(expected_list);
}

// The result is passed as expected_list to unknown_variant, so an empty list reads "expected
// nothing".
std::string variant_list(std::span<const std::string_view> names) {
  auto tick = [](std::string_view n) {
    std::string ticked(1, '`');
    ticked.append(n).push_back('`');
    return ticked;
  };
  if (names.empty()) return "nothing";
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + tick(names[i]);
  return out;
}

}  // namespace tavro::json

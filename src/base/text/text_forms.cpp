/*
 * Converts between numbers and text and trims text. The parsers take the whole text or nothing:
 * surrounding space or trailing characters give an empty optional. The trimmers differ in what
 * they count as space and in whether they return a copy or a view into the caller's text, which
 * must then outlive the result.
 */
#include "base/text/text_forms.h"
#include "base/text/ascii.h"
#include "base/text/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tavro::text {

std::string fixed_decimals(double value, int decimals) {
  // glibc's printf converts the exact binary value and rounds ties to even.
  char buf[400];
  // A tie such as 0.125 with two decimals gives "0.12". The largest double has 309 digits before
  // the point, which leaves room for 88 decimals with a sign; longer text is cut to the buffer.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same value.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci = [-]D[.DDD]e[+-]XX
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  auto e = sci.find('e');
  int exponent = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  // value = 0.digits * 10^(exponent + 1)
  int point = exponent + 1;
  std::string out;
  // The digits are laid out without an exponent. 0.00125 is "1.25e-03", so point is -2 and two
  // zeros go before "125".
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 1500 is "1.5e+03": digits "15" and point 4, so two zeros are appended.
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // 1234.5 has digits "12345" and point 4, so the point goes after the fourth digit.
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  // Negative zero keeps its sign and gives "-0".
  if (out == "0") negative = negative && std::signbit(value);
  return negative ? "-" + out : out;
}

std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    // The sign is taken off here and applied at the end, because from_chars does not accept a
    // leading "+". A second sign fails the digit check below.
    body.remove_prefix(1);
  }
  auto lower = [](std::string_view s) { return text::ascii_lower(s); };
  std::string word = lower(body);
  if (word == "inf" || word == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (word == "nan") return std::nan("");
  // Digits with an optional fraction and exponent; at least one digit before or after the point.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  }
  // "5." and ".5" pass; "." alone does not.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    std::size_t exp_digits = 0;
    while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) ++j, ++exp_digits;
    // "1e" and "1e+" are refused; from_chars would read the 1 and stop there.
    if (exp_digits == 0) return std::nullopt;
    i = j;
  }
  if (i != body.size()) return std::nullopt;
  double v = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, as a decimal reader would answer.
    v = std::strtod(std::string(body).c_str(), nullptr);
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

std::optional<unsigned long long> parse_u64(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // This also refuses "-1" and a second "+".
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  unsigned long long v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // 18446744073709551615 is the largest value accepted; one more overflows and gives an empty
  // optional.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string trim(std::string_view text) {
  static const char* const wide[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                                     "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
                                     "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                     "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  auto ascii_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  bool changed = true;
  // Each turn takes one space off one end and starts over, so mixed ASCII and multi-byte spaces
  // come off in any order. The loop ends with the first turn that removes nothing.
  while (changed && !text.empty()) {
    changed = false;
    if (ascii_space(text.front())) text.remove_prefix(1), changed = true;
    else if (ascii_space(text.back())) text.remove_suffix(1), changed = true;
    else
      for (const char* w : wide) {
        std::string_view ws(w);
        if (text.substr(0, ws.size()) == ws) {
          text.remove_prefix(ws.size());
          changed = true;
          break;
        }
        // The size is tested first because the subtraction would wrap round for a text shorter
        // than the sequence.
        if (text.size() >= ws.size() && text.substr(text.size() - ws.size()) == ws) {
          text.remove_suffix(ws.size());
          changed = true;
          break;
        }
      }
  }
  return std::string(text);
}

std::string_view trim_bytes(std::string_view text, std::string_view set) {
  const auto first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  // For "  ab " first is 2 and the last kept byte is 3, so the length is 3 - 2 + 1 = 2.
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

std::string_view trim_ascii_space(std::string_view text) { return trim_bytes(text, " \t\n\v\f\r"); }

// A carriage return is dropped at the end only: " \tkey \r" gives "key", but one at the start
// stays.
std::string_view trim_line(std::string_view line) {
  const auto last = line.find_last_not_of(" \t\r");
  if (last == std::string_view::npos) return {};
  line = line.substr(0, last + 1);
  return line.substr(line.find_first_not_of(" \t"));
}

}  // namespace tavro::text

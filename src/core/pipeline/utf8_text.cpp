/*
 * Decodes, checks, trims and encodes UTF-8 without ever failing on bad bytes. Validation, trimming
 * and lossy conversion all step through the text with next_code_point, which moves forward on
 * every call, so their loops end on any input. The functions hold no state, and the returned views
 * point into the caller's bytes, which must outlive them.
 */
#include "core/pipeline/utf8_text.h"

namespace tavro::pipeline {

// The caller must ensure pos < s.size(), as the first byte is read unchecked. For E2 82 AC the
// lead byte gives 2, then 0x82, then 0x20AC, and pos moves by three.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  std::size_t len;
  char32_t cp;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
  } else {
    ++pos;
    return std::nullopt;
  }
  if (pos + len > s.size()) {
    ++pos;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < len; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      // Moving one byte, not the whole length, lets a valid character that follows a broken lead
      // byte still be decoded.
      ++pos;
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += len;
  return cp;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (!next_code_point(text, pos)) return false;
  return true;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0, end = 0, pos = 0;
  bool seen = false;
  while (pos < text.size()) {
    std::size_t at = pos;
    auto cp = next_code_point(text, pos);
    // An invalid byte counts as text and is kept. For " a b ", begin stays 1 and end finishes at
    // 4, which leaves "a b"; inner spaces never move end by themselves.
    if (cp && is_unicode_space(*cp)) continue;
    if (!seen) begin = at, seen = true;
    end = pos;
  }
  return seen ? text.substr(begin, end - begin) : std::string_view{};
}

// Does not check c: surrogates or values past U+10FFFF would be encoded as they are.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string lossy_prefix(std::string_view bytes, std::size_t max_chars) {
  std::string out;
  std::size_t pos = 0, chars = 0;
  while (pos < bytes.size() && chars < max_chars) {
    auto cp = next_code_point(bytes, pos);
    // Each undecodable byte becomes its own U+FFFD and counts as one character, so a text ending
    // in E2 82 gets two of them.
    append_utf8(out, cp.value_or(0xFFFD));
    ++chars;
  }
  return out;
}

std::string_view without_partial_tail(std::string_view bytes) {
  // Look back at most three bytes for the start of the last sequence.
  std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    unsigned char b = static_cast<unsigned char>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    // Compares the length the lead byte promises with the bytes present. "a" E2 82 finds E2 at
    // back = 2, needs 3 and is cut to "a"; with AC added it is complete and stays. Only the tail
    // is judged, not the bytes before it.
    std::size_t need = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    return need > back ? bytes.substr(0, n - back) : bytes;
  }
  return bytes;
}

}  // namespace tavro::pipeline

/*
 * Turns UTF-8 bytes into code points and back, keeping no state between calls. classify alone
 * judges a sequence while decoding: next_code_point, utf8_error and lossy_utf8 advance by the
 * length it reports, and the validity, prefix and trimming functions go through next_code_point.
 * That length is at least 1 even for a bad sequence, so these loops come to an end. classify reads
 * its first byte without a bounds test, so a position handed in must lie inside the text.
 */
#include "base/text/utf8.h"

namespace tavro::text {

namespace {

struct Sequence {
  std::size_t length;  // bytes taken
  bool valid;
  bool truncated;      // the input ended inside an otherwise valid start
  char32_t code_point;
};

// Classifies the sequence at `i`: a valid one with its code point, or the longest prefix of an
// invalid one that a decoder replaces by one U+FFFD.
Sequence classify(std::string_view s, std::size_t i) {
  // Where char is signed, bytes from 0x80 up would be negative and miss the range tests below; the
  // cast prevents that.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {1, true, false, c};
  std::size_t len;
  // These bounds apply to the second byte only. 0xE0 and 0xF0 raise the lower one to refuse
  // overlong forms, 0xED lowers the upper one to refuse surrogates, and 0xF4 lowers it to stop at
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
  else if (c == 0xE0) len = 3, lo = 0xA0, cp = c & 0x0F;
  else if (c >= 0xE1 && c <= 0xEC) len = 3, cp = c & 0x0F;
  else if (c == 0xED) len = 3, hi = 0x9F, cp = c & 0x0F;
  else if (c >= 0xEE && c <= 0xEF) len = 3, cp = c & 0x0F;
  else if (c == 0xF0) len = 4, lo = 0x90, cp = c & 0x07;
  else if (c >= 0xF1 && c <= 0xF3) len = 4, cp = c & 0x07;
  else if (c == 0xF4) len = 4, hi = 0x8F, cp = c & 0x07;
  else return {1, false, false, 0};
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return {k, false, true, 0};
    const unsigned char cc = b(i + k);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    // The offending byte is not counted, so decoding resumes at it: E2 41 gives length 1, and 41
    // is then read as "A".
    if (cc < min || cc > max) return {k, false, false, 0};
    // Each continuation byte adds six bits: for E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (cc & 0x3F);
  }
  return {len, true, false, cp};
}

}  // namespace

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
  const Sequence seq = classify(text, pos);
  // Moves before the validity test, so a caller can carry on after a nullopt.
  pos += seq.length;
  if (!seq.valid) return std::nullopt;
  return seq.code_point;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (!next_code_point(text, pos)) return false;
  return true;
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence seq = classify(bytes, i);
    if (!seq.valid) {
      if (seq.truncated) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      return "invalid utf-8 sequence of " + std::to_string(seq.length) + " bytes from index " + std::to_string(i);
    }
    i += seq.length;
  }
  return std::nullopt;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence seq = classify(bytes, i);
    if (seq.valid) out.append(bytes.substr(i, seq.length));
    else out.append("\xEF\xBF\xBD");
    i += seq.length;
  }
  return out;
}

std::string lossy_prefix(std::string_view bytes, std::size_t max_chars) {
  std::string out;
  std::size_t pos = 0, chars = 0;
  while (pos < bytes.size() && chars < max_chars) {
    auto cp = next_code_point(bytes, pos);
    append_utf8(out, cp.value_or(0xFFFD));
    ++chars;
  }
  return out;
}

std::string_view without_partial_tail(std::string_view bytes) {
  // Look back at most three bytes for the start of the last sequence.
  const std::size_t n = bytes.size();
  // For 41 E2 82 the loop skips 82, finds E2 at back 2 needing 3 bytes, and keeps only 41. With AC
  // added, need equals back and nothing is cut.
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const unsigned char b = static_cast<unsigned char>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    const std::size_t need = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    return need > back ? bytes.substr(0, n - back) : bytes;
  }
  return bytes;
}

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

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0, end = 0, pos = 0;
  bool seen = false;
  while (pos < text.size()) {
    const std::size_t at = pos;
    auto cp = next_code_point(text, pos);
    if (cp && is_unicode_space(*cp)) continue;
    if (!seen) begin = at, seen = true;
    // Moves after every sequence that is not a blank, invalid ones included, so inner blanks
    // survive: " a b " ends with begin 1 and end 4.
    end = pos;
  }
  return seen ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace tavro::text

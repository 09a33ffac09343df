// UTF-8 decoding for the texts that children, files and users hand the system: validity checks,
// lossy decoding (every invalid sequence becomes one U+FFFD, as the standard's "maximal subpart"
// rule says), code-point walking and Unicode white space.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::text {

// Decodes the code point at `pos` and advances `pos` past it; for an invalid sequence nothing,
// with `pos` moved past the invalid bytes that one U+FFFD stands for.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

// Empty when `bytes` is valid UTF-8, else a description of the first fault
// ("invalid utf-8 sequence of 1 bytes from index 3", "incomplete utf-8 byte sequence from index 5").
std::optional<std::string> utf8_error(std::string_view bytes);

// `bytes` with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// At most `max_chars` characters of `bytes`, decoded lossily.
std::string lossy_prefix(std::string_view bytes, std::size_t max_chars);

// `bytes` cut back so that it does not end inside a multi-byte sequence.
std::string_view without_partial_tail(std::string_view bytes);

void append_utf8(std::string& out, char32_t c);

// Unicode White_Space.
bool is_unicode_space(char32_t c);

// The text with leading and trailing Unicode white space removed.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tavro::text

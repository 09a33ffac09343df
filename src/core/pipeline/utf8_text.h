// Small UTF-8 helpers for the texts that children and users hand the pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::pipeline {

// Decodes the code point at `pos` and advances `pos` past it; nothing (and `pos` moved by one)
// for a byte that starts no valid sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

// Unicode White_Space (the set Rust's char::is_whitespace answers true for).
bool is_unicode_space(char32_t c);

// The text with leading and trailing Unicode white space removed.
std::string_view trim_unicode_space(std::string_view text);

// At most `max_chars` characters of `bytes`, invalid sequences replaced by U+FFFD.
std::string lossy_prefix(std::string_view bytes, std::size_t max_chars);

// `bytes` cut back so that it does not end inside a multi-byte sequence.
std::string_view without_partial_tail(std::string_view bytes);

void append_utf8(std::string& out, char32_t c);

}  // namespace tavro::pipeline

// Bytes written as hexadecimal digits, two a byte, high half first.
#pragma once

#include <cstddef>
#include <string>

namespace tavro::text {

enum class HexCase { Lower, Upper };

inline void append_hex(std::string& out, unsigned char byte, HexCase letters = HexCase::Lower) {
  const char* digits = letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

// `size` bytes from `data` as lower-case hexadecimal text.
inline std::string hex_lower(const unsigned char* data, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) append_hex(out, data[i]);
  return out;
}

}  // namespace tavro::text

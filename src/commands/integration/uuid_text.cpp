/*
 * Formats 16 random bytes as hexadecimal after fixing the UUID's version and variant bits.
 */
#include "commands/integration/uuid_text.h"

#include "platform/secure_random.h"

namespace tavro::integration {

std::string new_uuid_v4() {
  auto b = platform::random_bytes(16);
  // Sets the high nibble to 4: 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // Sets the top bits to 10: 0xFF becomes 0xBF.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

}  // namespace tavro::integration

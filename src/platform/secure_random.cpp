/*
 * Draws bytes from getrandom and turns them into base64, hexadecimal or UUID text. random_base64,
 * random_hex and new_uuid_v4 all start from random_bytes and encode what it returned. A failing
 * source throws through them, so no partly filled value gets out.
 */
#include "platform/secure_random.h"
#include "base/text/hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace tavro::platform {

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> out(count);
  std::size_t filled = 0;
  while (filled < count) {
    // getrandom may be interrupted or return fewer bytes than asked, so the loop continues from
    // what is already filled.
    ssize_t n = getrandom(out.data() + filled, count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("operating system random source failed");
    }
    filled += static_cast<std::size_t>(n);
  }
  return out;
}

std::string base64_encode(const unsigned char* data, std::size_t size) {
  // Four characters per started group of three bytes: 16 bytes give 4 * (18 / 3) = 24.
  std::string out(4 * ((size + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string random_base64(std::size_t count) {
  auto bytes = random_bytes(count);
  return base64_encode(bytes.data(), bytes.size());
}

std::string random_hex(std::size_t count) {
  const auto bytes = random_bytes(count);
  return text::hex_lower(bytes.data(), bytes.size());
}

bool constant_time_equals(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp reads the same count from both, so the lengths must match first.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string new_uuid_v4() {
  auto b = random_bytes(16);
  // The high nibble becomes the version, 4: 0xAB turns into 0x4B. The next line sets the top two
  // bits of byte 8 to the variant, binary 10.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    text::append_hex(out, b[i]);
  }
  return out;
}

}  // namespace tavro::platform

/*
 * Computes SHA-256 through OpenSSL's EVP interface and checks digests given as text. A Sha256
 * object starts its digest in the constructor, takes pieces through add and ends with a single
 * finish or finish_hex. sha256_hex and sha256_hex_of_fd wrap that sequence for memory and for a
 * descriptor.
 */
#include "platform/sha256.h"
#include "base/text/ascii.h"
#include "base/text/hex.h"
#include "base/text/utf8.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tavro::platform {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("cannot start a SHA-256 digest");
}

Sha256::~Sha256() = default;

void Sha256::add(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_.get(), data, size); }

std::array<unsigned char, 32> Sha256::finish() {
  std::array<unsigned char, 32> digest{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest.data(), &len);
  return digest;
}

std::string Sha256::finish_hex() {
  const auto digest = finish();
  return text::hex_lower(digest.data(), digest.size());
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha;
  sha.add(bytes);
  return sha.finish_hex();
}

std::string sha256_hex_of_fd(int fd, std::size_t buffer_bytes) {
  Sha256 sha;
  std::vector<unsigned char> buffer(buffer_bytes);
  for (;;) {
    // The buffer must not be empty: a read of zero bytes returns 0, which the loop takes for the
    // end of the file. The descriptor stays open and its offset moves to the end.
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::system_category());
    if (n == 0) break;
    sha.add(buffer.data(), static_cast<std::size_t>(n));
  }
  return sha.finish_hex();
}

std::optional<std::string> sha256_hex_from_text(std::string_view text) {
  std::string hex = text::ascii_lower(text::trim_unicode_space(text));
  // Checked after trimming, so surrounding space does not count towards the 64. Lowering first
  // lets the loop below test a to f alone.
  if (hex.size() != 64) return std::nullopt;
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return hex;
}

}  // namespace tavro::platform

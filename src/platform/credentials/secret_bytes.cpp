/*
 * Wipes secrets with OPENSSL_cleanse, because a compiler may drop a plain memset on memory that is
 * not read again.
 */
#include "platform/credentials/secret_bytes.h"

#include <openssl/crypto.h>

namespace tavro::credentials {

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // The old secret must be wiped before the move releases its storage.
    clear();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

void SecretBytes::clear() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

void wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
}

}  // namespace tavro::credentials

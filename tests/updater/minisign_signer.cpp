/*
 * Makes Ed25519 key pairs with libsodium and writes public keys and signatures as minisign texts,
 * each wrapped once more in base64. The constructor fills the keys and the key id, which the other
 * methods read, so a public key and the signatures of one signer carry the same id.
 */
#include "updater/minisign_signer.h"

#include <sodium.h>

#include <stdexcept>

namespace tavro::testing {

std::string base64(std::string_view bytes) {
  // The length includes a terminating zero: 3 bytes need 5 characters here and leave 4 after the
  // resize.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

namespace {

std::string bytes_of(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

}  // namespace

MinisignSigner::MinisignSigner() {
  // A repeated start returns 1, so several signers can live in one process.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignSigner::public_key() const {
  const std::string line = base64("Ed" + bytes_of(key_id_.data(), 8) + bytes_of(public_key_.data(), 32));
  return base64("untrusted comment: minisign public key for tests\n" + line + "\n");
}

std::string MinisignSigner::sign(std::string_view data, std::string_view trusted_comment) const {
  // The signature covers this 64-byte hash and not the data itself, which is what the "ED" mark
  // below declares.
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_key_.data());
  // The second signature covers the first one followed by the comment, so neither can be exchanged
  // alone.
  std::string global_input = bytes_of(signature, sizeof signature) + std::string(trusted_comment);
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()), global_input.size(),
                       secret_key_.data());
  const std::string file = "untrusted comment: signature from minisign secret key\n" +
                           base64("ED" + bytes_of(key_id_.data(), 8) + bytes_of(signature, sizeof signature)) +
                           "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(bytes_of(global, sizeof global)) + "\n";
  return base64(file);
}

}  // namespace tavro::testing

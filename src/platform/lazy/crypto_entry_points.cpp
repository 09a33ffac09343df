// The entry points of OpenSSL's libcrypto that the application uses (digests, base64, constant-time
// compare, wiping), opened on the first call.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>

#include "platform/lazy/lazy_library.h"

namespace {
// Holds the one LazyLibrary that the forwarders below share; constructing it only stores the name,
// and the first symbol lookup opens the library.
tavro::lazy::LazyLibrary& crypto_library() {
  static tavro::lazy::LazyLibrary library(TAVRO_CRYPTO_SONAME);
  return library;
}

// Without the library two buffers never compare equal, so no check passes by accident.
constexpr int kUnequal = 1;
}  // namespace

// The fallback is pasted after "return" and evaluated only when the real function is missing, so
// it may be an expression with side effects or, for a void function, empty.
#define CRYPTO_FORWARD(ret, fallback, name, params, args) \
  TAVRO_LAZY_FORWARD(crypto_library(), ret, fallback, name, params, args)

// Each fallback is a failure in the terms of its own function: null for pointers, 0 for the EVP
// digest calls, which return 1 on success, and -1 for the base64 calls, where 0 could be a valid
// length. OPENSSL_cleanse falls back to explicit_bzero, so the buffer is wiped even without
// libcrypto.
CRYPTO_FORWARD(EVP_MD_CTX*, nullptr, EVP_MD_CTX_new, (void), ())
CRYPTO_FORWARD(void, , EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
CRYPTO_FORWARD(const EVP_MD*, nullptr, EVP_sha256, (void), ())
CRYPTO_FORWARD(int, 0, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl))
CRYPTO_FORWARD(int, 0, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* data, size_t count), (ctx, data, count))
CRYPTO_FORWARD(int, 0, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* size), (ctx, md, size))
CRYPTO_FORWARD(int, 0, EVP_Digest,
               (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, ENGINE* impl),
               (data, count, md, size, type, impl))
CRYPTO_FORWARD(int, -1, EVP_EncodeBlock, (unsigned char* to, const unsigned char* from, int count), (to, from, count))
CRYPTO_FORWARD(int, -1, EVP_DecodeBlock, (unsigned char* to, const unsigned char* from, int count), (to, from, count))
CRYPTO_FORWARD(unsigned char*, nullptr, SHA256, (const unsigned char* data, size_t count, unsigned char* md),
               (data, count, md))
CRYPTO_FORWARD(int, kUnequal, CRYPTO_memcmp, (const void* a, const void* b, size_t length), (a, b, length))
CRYPTO_FORWARD(void, explicit_bzero(ptr, length), OPENSSL_cleanse, (void* ptr, size_t length), (ptr, length))

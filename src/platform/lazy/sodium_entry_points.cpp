// libsodium's entry points, opened on the first call.
#include <sodium.h>

#include "platform/lazy/lazy_library.h"

namespace {
// One LazyLibrary serves all the forwarders below. Its construction is thread-safe as a
// function-local static, and it loads nothing until a symbol is asked for.
tavro::lazy::LazyLibrary& sodium_library() {
  static tavro::lazy::LazyLibrary library(TAVRO_SODIUM_SONAME);
  return library;
}
}  // namespace

// The return type and fallback are fixed because each function forwarded here returns int and
// reports failure as -1. Without the library, crypto_sign_verify_detached therefore rejects every
// signature, since only 0 means valid.
#define SODIUM_FORWARD(name, params, args) TAVRO_LAZY_FORWARD(sodium_library(), int, -1, name, params, args)

// libsodium answers 0 on the first initialisation and 1 when already initialised, so callers
// should test for a negative result, which is also what a missing library gives.
SODIUM_FORWARD(sodium_init, (void), ())
SODIUM_FORWARD(sodium_base642bin,
               (unsigned char* const bin, const size_t bin_maxlen, const char* const b64, const size_t b64_len,
                const char* const ignore, size_t* const bin_len, const char** const b64_end, const int variant),
               (bin, bin_maxlen, b64, b64_len, ignore, bin_len, b64_end, variant))
SODIUM_FORWARD(crypto_sign_verify_detached,
               (const unsigned char* sig, const unsigned char* m, unsigned long long mlen, const unsigned char* pk),
               (sig, m, mlen, pk))
SODIUM_FORWARD(crypto_generichash,
               (unsigned char* out, size_t outlen, const unsigned char* in, unsigned long long inlen,
                const unsigned char* key, size_t keylen),
               (out, outlen, in, inlen, key, keylen))
SODIUM_FORWARD(crypto_generichash_init,
               (crypto_generichash_state * state, const unsigned char* key, const size_t keylen, const size_t outlen),
               (state, key, keylen, outlen))
SODIUM_FORWARD(crypto_generichash_update,
               (crypto_generichash_state * state, const unsigned char* in, unsigned long long inlen), (state, in, inlen))
SODIUM_FORWARD(crypto_generichash_final, (crypto_generichash_state * state, unsigned char* out, const size_t outlen),
               (state, out, outlen))

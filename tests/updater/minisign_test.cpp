/*
 * Checks minisign key parsing and signature verification against files made by MinisignSigner.
 * Altered signatures are built by unwrapping the outer base64, changing one line or a few bytes
 * and wrapping the result again. Each failing case must give its own exact message, which shows
 * which check stopped it.
 */
#include "core/updater/minisign.h"
#include "updater/minisign_signer.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

namespace tavro::updater {
namespace {

using testing::MinisignSigner;

// Decoded bytes are fewer than their base64 characters, so a buffer of the input's size is enough
// and n trims it.
std::string unwrap(const std::string& b64) {
  std::string out(b64.size(), '\0');
  std::size_t n = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(), b64.size(), nullptr, &n, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(n);
  return out;
}

// Replaces line `index` of a base64-wrapped minisign file.
std::string with_line(const std::string& wrapped, std::size_t index, const std::string& line) {
  std::string text = unwrap(wrapped);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.at(index) = line;
  std::string joined;
  for (const auto& l : lines) joined += l + "\n";
  return testing::base64(joined);
}

TEST(Minisign, PublicKeyIsReadInEachOfItsForms) {
  MinisignSigner signer;
  const std::string file = unwrap(signer.public_key());
  // The key line encodes 2 bytes of algorithm, 8 of key id and 32 of key: 42 bytes make 56
  // characters without padding.
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  // The parser must give the same key from the wrapped file, the plain file text and the bare key
  // line.
  const auto a = parse_minisign_public_key(signer.public_key());
  const auto b = parse_minisign_public_key(file);
  const auto c = parse_minisign_public_key(key_line);
  EXPECT_EQ(a.public_key, b.public_key);
  EXPECT_EQ(a.public_key, c.public_key);
  EXPECT_EQ(a.key_id, c.key_id);
  for (const char* bad : {"", "not a key", "RWQ", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"})
    EXPECT_THROW(parse_minisign_public_key(bad), UpdateError) << bad;
}

struct SignatureCase {
  const char* name;
  std::function<std::string(const MinisignSigner& signer, const std::string& data)> signature;
  const char* error;  // nullptr: verifies
};

TEST(Minisign, OnlyASignatureByTheConfiguredKeyOverTheseBytesVerifies) {
  const std::string data = "update package bytes";
  const std::vector<SignatureCase> cases = {
      {"good", [](const MinisignSigner& s, const std::string& d) { return s.sign(d); }, nullptr},
      {"other bytes", [](const MinisignSigner& s, const std::string&) { return s.sign("other bytes"); },
       "Update signature does not match the package"},
      {"another key", [](const MinisignSigner&, const std::string& d) { return MinisignSigner().sign(d); },
       "Update signature was made with a different key than the configured one"},
      {"another key claiming this key's id",
       [](const MinisignSigner& s, const std::string& d) {
         // The signature line holds 2 + 8 + 64 = 74 bytes, which is 100 characters with padding.
         const std::string own = unwrap(s.sign(d)), forged = unwrap(MinisignSigner().sign(d));
         auto line = [](const std::string& t) { return t.substr(t.find('\n') + 1, 100); };
         std::string own_sig = unwrap(line(own)), forged_sig = unwrap(line(forged));
         // Bytes 2 to 9 are the key id. Copying in the expected id gets the forged signature past
         // the id comparison, so the signature check itself must refuse it.
         forged_sig.replace(2, 8, own_sig.substr(2, 8));
         return with_line(s.sign(d), 1, testing::base64(forged_sig));
       },
       "Update signature does not match the package"},
      {"changed trusted comment",
       [](const MinisignSigner& s, const std::string& d) { return with_line(s.sign(d), 2, "trusted comment: file:other"); },
       "Update signature's trusted comment does not verify"},
      {"truncated",
       [](const MinisignSigner& s, const std::string& d) {
         const std::string text = unwrap(s.sign(d));
         return testing::base64(text.substr(0, text.size() / 2));
       },
       "Invalid update signature: not a minisign signature"},
      {"legacy unhashed",
       [](const MinisignSigner& s, const std::string& d) {
         // Ed25519 signing is deterministic, so the repeated sign calls give the same text and the
         // offset found in one fits the other.
         std::string sig = unwrap(unwrap(s.sign(d)).substr(unwrap(s.sign(d)).find('\n') + 1, 100));
         // Turns the mark "ED" into "Ed", the form for signatures over unhashed data.
         sig[1] = 'd';
         return with_line(s.sign(d), 1, testing::base64(sig));
       },
       "Invalid update signature: only prehashed (ED) signatures are accepted"},
      {"empty", [](const MinisignSigner&, const std::string&) { return std::string(); },
       "Invalid update signature: not a minisign signature"},
  };
  MinisignSigner signer;
  const MinisignKey key = parse_minisign_public_key(signer.public_key());
  for (const auto& c : cases) {
    const std::string signature = c.signature(signer, data);
    if (!c.error) {
      EXPECT_NO_THROW(verify_minisign(key, signature, data)) << c.name;
      continue;
    }
    try {
      verify_minisign(key, signature, data);
      // This records a failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": verified";
    } catch (const UpdateError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace tavro::updater

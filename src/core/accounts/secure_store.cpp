/*
 * Keeps one secret text per key in the credential vault the caller passes in. Each command first
 * has open_entry turn the key into a target and a user name, so a bad key is refused before the
 * vault is touched. Values become UTF-16 bytes on the way in and UTF-8 again on the way out, and
 * vault failures are worded by cause_text and thrown as AccountError.
 */
#include "core/accounts/secure_store.h"

#include "base/text/utf8.h"
#include "core/accounts/account_error.h"

namespace tavro::accounts {

namespace {

using credentials::SecretBytes;
using credentials::VaultError;
using credentials::VaultFailure;

// Compared with the byte length of the UTF-8 key, so a key with non-ASCII letters reaches it with
// fewer characters.
constexpr std::size_t kUserLimit = 513;
constexpr std::size_t kTargetLimit = 32767;
// Counts encoded bytes: 1,280 ASCII letters fit exactly, while one more makes 2,562 bytes and is
// refused.
constexpr std::size_t kBlobLimit = 2560;

std::string too_long(const std::string& attribute, std::size_t limit) {
  return "Attribute '" + attribute + "' is longer than platform limit of " + std::to_string(limit) + " chars";
}

struct Entry {
  std::string target;
  std::string user;
};

Entry open_entry(const std::string& key) {
  // Trimming serves this test alone. The key is used as given, so "a" and " a" name different
  // records.
  if (text::trim_unicode_space(key).empty()) throw AccountError("secure storage key is required");
  Entry entry{key + "." + kSecureStoreService, key};
  if (entry.user.size() > kUserLimit) throw AccountError("Failed to initialize keyring entry: " + too_long("user", kUserLimit));
  if (entry.target.size() > kTargetLimit)
    throw AccountError("Failed to initialize keyring entry: " + too_long("target", kTargetLimit));
  return entry;
}

std::string cause_text(const VaultError& error) {
  switch (error.kind) {
    case VaultFailure::NotFound: return "No matching entry found in secure storage";
    case VaultFailure::NoAccess: return "Couldn't access platform secure storage: " + error.text;
    case VaultFailure::Platform: return "Platform secure storage failure: " + error.text;
  }
  return error.text;
}

// The value's UTF-16 code units, little-endian. Values arrive as valid UTF-8 (JSON text).
SecretBytes utf16le_blob(const std::string& value) {
  SecretBytes blob;
  auto& out = blob.bytes();
  // Two bytes per input byte is the most the encoding can need, so the buffer does not grow midway
  // and leave pieces of the secret in freed memory.
  out.reserve(value.size() * 2);
  auto push = [&out](char16_t unit) {
    out.push_back(static_cast<unsigned char>(unit & 0xFF));
    out.push_back(static_cast<unsigned char>(unit >> 8));
  };
  std::size_t pos = 0;
  while (pos < value.size()) {
    const auto cp = text::next_code_point(value, pos);
    const char32_t c = cp.value_or(0xFFFD);
    if (c >= 0x10000) {
      // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D
      // give 0xD83D and lower ten bits 0x200 give 0xDE00.
      const char32_t v = c - 0x10000;
      push(static_cast<char16_t>(0xD800 + (v >> 10)));
      push(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      push(static_cast<char16_t>(c));
    }
  }
  return blob;
}

// The text of a blob of UTF-16 little-endian units; nothing for an odd size or an unpaired surrogate.
std::optional<std::string> text_of_blob(const SecretBytes& blob) {
  if (blob.size() % 2 != 0) return std::nullopt;
  std::string out;
  const unsigned char* b = blob.data();
  const std::size_t units = blob.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units) return std::nullopt;
      const char16_t low = static_cast<char16_t>(b[2 * i + 2] | (b[2 * i + 3] << 8));
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Reverses the split: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600. The
      // extra step of i then passes over the low half.
      text::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      text::append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace

// The value is taken by copy so that this copy can be wiped once the blob exists; a string the
// caller keeps is left as it was.
void secure_store_set(credentials::CredentialVault& vault, const std::string& key, std::string value) {
  const Entry entry = open_entry(key);
  SecretBytes blob = utf16le_blob(value);
  credentials::wipe(value);
  if (blob.size() > kBlobLimit)
    throw AccountError("Failed to write secure value: " + too_long("password encoded as UTF-16", kBlobLimit));
  auto failed = vault.write(entry.target, entry.user, blob);
  // Cleared before the result is looked at, so the bytes are gone whether the write succeeded or
  // throws.
  blob.clear();
  if (failed) throw AccountError("Failed to write secure value: " + cause_text(*failed));
}

std::optional<std::string> secure_store_get(credentials::CredentialVault& vault, const std::string& key) {
  const Entry entry = open_entry(key);
  auto read = vault.read(entry.target);
  if (auto* error = std::get_if<VaultError>(&read)) {
    // A missing record is an ordinary outcome and gives an empty optional; other failures throw.
    if (error->kind == VaultFailure::NotFound) return std::nullopt;
    throw AccountError("Failed to read secure value: " + cause_text(*error));
  }
  auto value = text_of_blob(std::get<SecretBytes>(read));
  if (!value) throw AccountError("Failed to read secure value: Data is not UTF-8 encoded");
  return value;
}

void secure_store_delete(credentials::CredentialVault& vault, const std::string& key) {
  const Entry entry = open_entry(key);
  auto failed = vault.remove(entry.target);
  // Deleting a key that has no record counts as success, so the call can be repeated.
  if (failed && failed->kind != VaultFailure::NotFound) throw AccountError("Failed to delete secure value: " + cause_text(*failed));
}

}  // namespace tavro::accounts

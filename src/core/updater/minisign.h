// Minisign signatures: the public key of the updater's configuration and the detached signature
// that comes with each update package. Only prehashed signatures ("ED": Ed25519 over the BLAKE2b-512
// digest of the file) are accepted, and the trusted comment's global signature must verify too.
#pragma once

#include "base/named_error.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavro::updater {

using UpdateError = base::NamedError<struct UpdateErrorTag>;

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// Reads a public key given as the base64 text of a minisign public-key file, as the file's text
// itself, or as its key line alone. Throws UpdateError("Invalid updater public key: ...").
MinisignKey parse_minisign_public_key(std::string_view text);

// Verifies a signature (the text of a .minisig file, or its base64 text) over `data` and answers
// its trusted comment. Throws UpdateError with the reason when it does not verify.
std::string verify_minisign(const MinisignKey& key, std::string_view signature, std::string_view data);
// The same over a file's contents, read in pieces.
std::string verify_minisign_file(const MinisignKey& key, std::string_view signature, const std::filesystem::path& file);

}  // namespace tavro::updater

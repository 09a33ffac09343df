// The SHA-256 digest of a local file, read sequentially once through one 1 MiB buffer, so memory
// stays bounded whatever the file's size.
#pragma once

#include <string>

namespace tavro::cloud_transfer {

inline constexpr std::size_t kHashBufferBytes = 1 << 20;

// The digest as 64 lower-case hexadecimal characters. Throws CloudTransferError with
// "Local file does not exist: <path>", "Local path is not a file: <path>",
// "Failed to open local file for hashing: ..." or "Failed to read local file while hashing: ...".
std::string hash_file_sha256(const std::string& path);

}  // namespace tavro::cloud_transfer

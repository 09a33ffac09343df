// What the presigned transfers share: the client's settings (the one HTTP client's, with the
// application's certificate authorities from TAVRO_CA_BUNDLE), the buffer sizes a transfer at
// line speed needs, and how a refused answer's body is quoted.
#pragma once

#include "net/http_settings.h"

#include <cstddef>
#include <string>

namespace tavro::cloud_transfer {

using TransferSettings = net::HttpSettings;

// Reads and writes of a transfer go through buffers of this size: a 1 GiB object moves in large
// blocks instead of libcurl's 16 KiB defaults.
inline constexpr std::size_t kTransferBufferBytes = 512 * 1024;

// `settings` with the transfer buffers above.
net::HttpSettings with_transfer_buffers(net::HttpSettings settings);

// The response body of a failed request as it is quoted: decoded as UTF-8 (invalid sequences
// replaced) with white space removed at both ends.
std::string quoted_error_body(const std::string& body);

// Error bodies are kept up to this many bytes; the rest is read and dropped.
inline constexpr std::size_t kErrorBodyLimit = 1 << 20;

}  // namespace tavro::cloud_transfer

// The streamed upload of one local file to a presigned object-storage URL: a single PUT with the
// file's size as Content-Length, its body read from the open file in blocks of the transfer
// buffer's size, so that a file of any size is sent without being held in memory. Nothing is
// retried.
#pragma once

#include "core/cloud_transfer/transfer_client.h"
#include "types/transfer_params.h"

#include <cstdint>

namespace tavro::cloud_transfer {

// Answers the number of bytes sent (the file's size). Throws CloudTransferError with the failure
// text: the URL test's, "Local file does not exist: <path>", "Failed to read file metadata: ...",
// "Refusing to upload empty file", "Failed to open local file for upload: ...",
// "HTTP client error: ...", "R2 PUT request failed: ..." or
// "R2 PUT failed with status <code> <reason>: <trimmed body>". No text shows the URL's query.
std::uint64_t r2_stream_put_presigned(const types::R2StreamPutParams& params, const TransferSettings& settings);

}  // namespace tavro::cloud_transfer

// The streamed download of one object from a presigned object-storage URL into a local file. The
// body goes chunk by chunk into a temporary file ".r2-download-<uuid>.tmp" beside the destination;
// only after the whole body arrived and reached the disk does a rename put it in the
// destination's place, so the destination never holds a partial download and an earlier file
// there stays whole when the download fails. Nothing is retried.
#pragma once

#include "core/cloud_transfer/transfer_client.h"
#include "types/transfer_params.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavro::cache_cleanup {
class RunFileRecords;
}

namespace tavro::cloud_transfer {

inline constexpr const char* kDownloadTempPrefix = ".r2-download-";

// Answers the number of bytes written to the destination. Throws CloudTransferError with the
// failure text ("Failed to create destination directory: ...", "HTTP client error: ...",
// "R2 GET request failed: ...", "R2 GET failed with status <code> <reason>: <trimmed body>",
// "Failed to create temporary destination file: ...", "Failed reading response chunk: ...",
// "Write failed: ...", "Flush failed: ...", "Failed to finalize destination file: ..."); the
// temporary file is removed first. No text shows the URL's query. With `run_files`, the temporary
// file is recorded for the run while it exists, so that a kill leaves it to the next start.
std::uint64_t r2_stream_get_presigned(const types::R2StreamGetParams& params, const TransferSettings& settings,
                                      cache_cleanup::RunFileRecords* run_files = nullptr);

// The folder a download to `dest_path` writes its temporary file in: the parent, or "." for a
// bare file name.
std::filesystem::path download_folder(const std::filesystem::path& dest_path);

}  // namespace tavro::cloud_transfer

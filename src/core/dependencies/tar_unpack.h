// The one routine that unpacks a tar archive (plain or gzip) into a folder, for runtime assets,
// the legacy bundle and update packages. Nothing lands outside the folder: leading "/" and "."
// components are dropped, entries with ".." are skipped, nothing is written through a link,
// links must resolve inside the folder (earlier entries' links followed), hard links reach only
// files of the folder, and devices, pipes and sockets are refused. An archive stops unpacking at
// its limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tavro::dependencies {

// How far an archive may expand: every entry counts its 512-byte header plus its declared size.
struct UnpackLimits {
  std::uint64_t max_bytes = 0;
  std::uint64_t max_entries = 0;
};

// A thousandfold the archive file's size (at least 1 MiB), and as many entries as headers fit.
UnpackLimits unpack_limits_for(std::uint64_t archive_bytes);

// Unpacks into the existing folder `target` and answers the files and links written, in archive
// order. Without limits they follow from the archive file's size. Throws DependencyError with
// the unpack texts; what was unpacked before a failure stays.
std::vector<std::filesystem::path> unpack_tar_archive(const std::filesystem::path& archive, const std::filesystem::path& target,
                                                      std::optional<UnpackLimits> limits = std::nullopt);

}  // namespace tavro::dependencies

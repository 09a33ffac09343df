// Removals for clean-ups that act on paths read back from a record: each walks the path one folder
// at a time without following a link (openat with O_NOFOLLOW), so that a link placed anywhere along
// the way cannot carry the removal out of the folder it was meant for.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tavro::platform {

// Removes the regular file at the absolute `path` when no component of it is a link and the file
// itself is a regular file (not a link, folder or device). Answers whether it was removed.
bool remove_regular_file_nofollow(const std::filesystem::path& path) noexcept;

// Removes `relative` below the folder `base` (whose own path is trusted): a regular file, or a
// folder with everything in it. No component of `relative` may be a link, "." or ".."; below a
// removed folder, links are removed themselves and never entered. A link, device or other kind at
// `relative` itself is left alone. Answers how many entries were removed.
std::uintmax_t remove_below_nofollow(const std::filesystem::path& base, const std::filesystem::path& relative) noexcept;

}  // namespace tavro::platform

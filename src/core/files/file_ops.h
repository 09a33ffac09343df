// File-system operations with the operating system's error, for the file commands.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tavro::files {

// Creates the folder and every missing folder above it; an existing folder is success.
std::error_code create_dir_all(const std::filesystem::path& path);

// Removes one file (or link); a folder is refused by the system.
std::error_code remove_file(const std::filesystem::path& path);

// Writes `bytes` as the whole file through the one atomic write (platform/atomic_file.h): a
// failure leaves an earlier file whole, and a symbolic link at the path is replaced, not followed.
std::error_code write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

// Copies the source's contents and permission bits over `destination` the same way (a folder or
// another file that is not regular as the source is refused: EISDIR, EINVAL).
std::error_code copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace tavro::files

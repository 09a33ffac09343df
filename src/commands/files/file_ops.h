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

// Creates or truncates the file and writes `bytes`. A symbolic link at the path is not followed.
std::error_code write_file_no_follow(const std::filesystem::path& path, std::string_view bytes);

// Copies the source's contents and permission bits over `destination`. The copy is written to a
// temporary file beside the destination and renamed over it, so a link at the destination is
// replaced rather than followed and a failed copy leaves the destination as it was.
std::error_code copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace tavro::files

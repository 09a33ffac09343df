// The file through which local programs of this user read the integration token: written through a
// fresh temporary file that only the owner may read or write (0600), then renamed into place, so no
// other user ever sees the token and no reader ever sees half of it.
#pragma once

#include <filesystem>
#include <string>

namespace tavro::integration {

// Throws std::system_error when the folder or the file cannot be made.
void write_token_file(const std::filesystem::path& path, const std::string& token);
// Removes the file; a missing file is no error.
void remove_token_file(const std::filesystem::path& path) noexcept;

}  // namespace tavro::integration

// Texts for operating-system errors and paths as the command surface shows them.
#pragma once

#include "base/text/utf8.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tavro::system_info {

// "No such file or directory (os error 2)": the system's message, " (os error ", the code and ")".
std::string os_error_text(int errno_value);
std::string os_error_text(const std::error_code& ec);

// Whether `errno_value` says the disk is full or the user's quota is used up.
bool disk_full_error(int errno_value);

// " in " and `place` (the folder or file being written) when `errno_value` is a full disk or an
// exceeded quota, so that the text says which disk to clear; empty for any other error.
std::string full_disk_place(int errno_value, const std::filesystem::path& place);

inline std::string path_text(const std::filesystem::path& p) { return text::lossy_utf8(p.native()); }

// Writes one diagnostic line (a line break is added) to standard error in a single write.
void stderr_line(std::string_view line);

}  // namespace tavro::system_info
// How the dependency manager shows an operating-system error and a path in its messages.
#pragma once

#include "base/text/utf8.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace tavro::dependencies::detail {

inline std::string os_text(int error) { return std::error_code(error, std::system_category()).message(); }

inline std::string path_text(const std::filesystem::path& p) { return text::lossy_utf8(p.string()); }

}  // namespace tavro::dependencies::detail

// Whether a path names anything, with errors (no permission, a broken parent) read as "no".
#pragma once

#include <filesystem>
#include <system_error>

namespace tavro::text {

inline bool path_exists(const std::filesystem::path& p) noexcept {
  std::error_code ec;
  return std::filesystem::exists(p, ec) && !ec;
}

}  // namespace tavro::text

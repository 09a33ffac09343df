// Small helpers the external runtime files share: their log target and path texts.
#pragma once

#include "base/runtime/log_facility.h"
#include "base/text/utf8.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace tavro::external_bundle::detail {

inline auto logger() { return log_target("app_lib::commands::external_bundle"); }

inline std::string shown(const std::filesystem::path& p) { return text::lossy_utf8(p.string()); }

inline std::string os_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Whether the path's metadata can be read (links are not followed); an error counts as absent.
inline bool path_present(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec)) && !ec;
}

inline void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
}

}  // namespace tavro::external_bundle::detail

// The log target of the external runtime's lines and how they show a path.
#pragma once

#include "base/runtime/log_facility.h"
#include "base/text/utf8.h"

#include <filesystem>
#include <string>

namespace tavro::external_bundle::detail {

inline auto logger() { return runtime::log_target("app_lib::commands::external_bundle"); }

inline std::string shown(const std::filesystem::path& p) { return text::lossy_utf8(p.string()); }

}  // namespace tavro::external_bundle::detail

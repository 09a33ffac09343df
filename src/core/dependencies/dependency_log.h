// The log target of the dependency manager's lines.
#pragma once

#include "base/runtime/log_facility.h"

namespace tavro::dependencies::detail {

inline auto logger() { return runtime::log_target("app_lib::commands::dependency_manager"); }

}  // namespace tavro::dependencies::detail

// The page-side shell script, generated from shim/shell_shim.js by the build.
#pragma once

#include <string>

namespace tavro::shell {

// The shim script with its transport ("webkit" or "http") selected.
std::string shell_shim_source(const char* transport);

}  // namespace tavro::shell

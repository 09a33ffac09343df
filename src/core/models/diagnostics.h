// Single diagnostic lines on standard error, each written with one call so that lines of
// concurrent runs do not interleave.
#pragma once

#include <string_view>

namespace tavro::models {

void diagnostic_line(std::string_view line);

}  // namespace tavro::models

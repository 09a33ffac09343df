// Unicode case mapping of UTF-8 text.
#pragma once

#include "base/text/ascii.h"
#include <string>
#include <string_view>

namespace tavro::models {

// The full Unicode lower-case mapping (context-sensitive, so a capital sigma ending a word becomes
// the final sigma). Invalid UTF-8 sequences become U+FFFD.
std::string unicode_lower(std::string_view utf8);

}  // namespace tavro::models

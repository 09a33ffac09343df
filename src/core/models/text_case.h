// Unicode case mapping of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace tavro::models {

// The full Unicode lower-case mapping (context-sensitive, so a capital sigma ending a word becomes
// the final sigma). Invalid UTF-8 sequences become U+FFFD.
std::string unicode_lower(std::string_view utf8);

// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view text);

}  // namespace tavro::models

// The live-preview settings that a job request takes when it names none.
#pragma once

#include <string>

namespace tavro::types {

inline std::string default_preview_quality() { return "balanced"; }
inline std::string default_preview_hdr_mode() { return "off"; }

}  // namespace tavro::types

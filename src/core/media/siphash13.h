// SipHash-1-3 (one compression round per 8-byte block, three finalisation rounds) with a 128-bit key.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavro::media {

std::uint64_t siphash13(std::string_view data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace tavro::media

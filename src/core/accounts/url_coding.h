// Query-value coding for the sign-in addresses and the loopback callback.
#pragma once

#include "base/text/percent_coding.h"

#include <cstddef>
#include <string>

namespace tavro::accounts {

using text::percent_decode;
using text::percent_encode;

// Standard base64url without padding.
std::string base64url(const unsigned char* data, std::size_t size);

}  // namespace tavro::accounts

// Random bytes from the operating system's source, and texts made from them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavro::platform {

std::vector<unsigned char> random_bytes(std::size_t count);
// `count` random bytes as standard base64 with padding.
std::string random_base64(std::size_t count);
// `count` random bytes as lower-case hexadecimal.
std::string random_hex(std::size_t count);
std::string base64_encode(const unsigned char* data, std::size_t size);
// Compares in time that does not depend on where the texts differ.
bool constant_time_equals(const std::string& a, const std::string& b);
// A random version-4 UUID in its 36-character hyphenated lower-case form, from the operating
// system's random source.
std::string new_uuid_v4();

}  // namespace tavro::platform

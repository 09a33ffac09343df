#pragma once
// SHA-256 of a file's bytes, read through one reused buffer.

#include <cstddef>
#include <string>

namespace tavro::platform {

// Lower-case hexadecimal SHA-256 of what `fd` reads from its offset to its end. A failed read throws
// std::system_error with its errno; a digest that cannot start throws std::runtime_error.
std::string sha256_hex_of_fd(int fd, std::size_t buffer_bytes = std::size_t{1} << 20);

}  // namespace tavro::platform

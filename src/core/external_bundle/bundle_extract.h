// Unpacking the joined legacy bundle archive: the system's tar first, then the built-in tar
// reader (gzip or plain). A ZIP file is refused before anything runs; the texts carry the
// archive's first bytes in hexadecimal so that a wrong download shows in the error alone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavro::bundle {

// The first n bytes as two lower-case hexadecimal digits each, separated by blanks.
std::string format_header_hex(std::string_view bytes, std::size_t n);

// Blocking. Throws ExternalBundleError with the extraction texts. `tar_program` is the system
// tar's name or path.
void extract_bundle_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                            const std::string& tar_program = "tar");

}  // namespace tavro::bundle

// Unpacking the joined legacy bundle archive with the built-in tar reader (gzip or plain), which
// keeps every entry and link inside the folder. A ZIP file is refused before anything is read;
// the texts carry the archive's first bytes in hexadecimal so that a wrong download shows in the
// error alone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavro::external_bundle {

// The first n bytes as two lower-case hexadecimal digits each, separated by blanks.
std::string format_header_hex(std::string_view bytes, std::size_t n);

// Blocking. Throws ExternalBundleError with the extraction texts.
void extract_bundle_archive(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace tavro::external_bundle

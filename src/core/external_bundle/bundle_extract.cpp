/*
 * Checks the first bytes of the joined archive, refuses ZIP, and hands the file to the built-in
 * tar reader. The header bytes are read once up front and then serve the log line, the ZIP test
 * and the error texts. Failures of the unpacker leave here as ExternalBundleError.
 */
#include "core/external_bundle/bundle_extract.h"
#include "base/text/hex.h"

#include "base/runtime/log_facility.h"
#include "base/text/utf8.h"
#include "core/dependencies/dependency_environment.h"
#include "core/dependencies/tar_unpack.h"
#include "core/external_bundle/bundle_log.h"
#include "core/external_bundle/external_runtime.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace tavro::external_bundle {

namespace fs = std::filesystem;
using namespace detail;

std::string format_header_hex(std::string_view bytes, std::size_t n) {
  std::string out;
  // Stops at the shorter of n and the input: n = 2 on the bytes 1f 8b 08 gives "1f 8b", and empty
  // input gives an empty text.
  for (std::size_t i = 0; i < n && i < bytes.size(); ++i) {
    if (i) out += ' ';
    text::append_hex(out, static_cast<unsigned char>(bytes[i]));
  }
  return out;
}

void extract_bundle_archive(const fs::path& archive, const fs::path& destination) {
  // Filled with zeros first, so a short or unreadable file still leaves 16 bytes and the fixed
  // positions tested below exist.
  std::string header(16, '\0');
  {
    std::ifstream in(archive, std::ios::binary);
    if (in) in.read(header.data(), static_cast<std::streamsize>(header.size()));
  }
  const std::string archive_text = text::lossy_utf8(archive.string());
  logger()->info("Extracting archive {} (header: {})", archive_text, format_header_hex(header, 16));
  if (header.compare(0, 4, "PK\x03\x04") == 0)
    throw ExternalBundleError("Combined archive appears to be ZIP (header: " + format_header_hex(header, 4) +
                              "), but only tar/tar.gz are supported");

  // Always the built-in reader: the system's tar would keep links that lead out of the folder.
  {
    // Opened again only to report an archive that cannot be read, before the destination folder is
    // created.
    std::ifstream in(archive, std::ios::binary);
    if (!in) throw ExternalBundleError("Failed to open combined archive: " + std::error_code(errno, std::system_category()).message());
  }
  // The gzip signature only picks the error text; the unpacker is given just the path.
  const bool gzip = header[0] == '\x1f' && header[1] == '\x8b';
  try {
    std::error_code ec;
    fs::create_directories(destination, ec);
    // Thrown as DependencyError so that the handler below wraps it in the same extraction text as
    // an unpacking failure.
    if (ec) throw dependencies::DependencyError("Failed to create " + text::lossy_utf8(destination.string()) + ": " + ec.message());
    dependencies::unpack_tar_archive(archive, destination);
  } catch (const dependencies::DependencyError& e) {
    throw ExternalBundleError(gzip ? "Failed to extract gzip tar archive: " + std::string(e.what()) + " (header: " + format_header_hex(header, 2) + ")"
                                   : "Failed to extract tar archive: " + std::string(e.what()) + " (header: " + format_header_hex(header, 16) + ")");
  }
}

}  // namespace tavro::external_bundle

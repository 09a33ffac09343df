/*
 * Checks what a marketplace entry supplies (file name, URL, digest) and works out where its file
 * is stored. A broken rule is thrown as MarketplaceError. partial_file_path checks nothing itself,
 * so the name has to go through validate_marketplace_filename first.
 */
#include "core/marketplace/marketplace_rules.h"

#include "base/text/ascii.h"
#include "base/text/utf8.h"
#include "platform/sha256.h"
#include "core/marketplace/marketplace_error.h"
#include "platform/system_info/os_text.h"

#include <boost/url/parse.hpp>

#include <cstdint>
#include <cstdio>
#include <system_error>

namespace tavro::marketplace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFileNameBytes = 255;

void validate_marketplace_filename(std::string_view name) {
  if (text::trim_unicode_space(name).empty()) throw MarketplaceError("Filename cannot be empty");
  // The limit counts bytes, not characters, so 255 bytes is the longest name accepted.
  if (name.size() >= 256) throw MarketplaceError("Filename is too long");
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos)
    throw MarketplaceError("Invalid filename");
  const fs::path path{std::string(name)};
  // Catches what the separator test lets through: "." and, on Windows, a drive prefix such as
  // "C:model".
  if (path.is_absolute() || path.has_root_name() || std::distance(path.begin(), path.end()) != 1 || name == ".")
    throw MarketplaceError("Absolute paths are not allowed");
}

void ensure_marketplace_https_url(std::string_view url) {
  // The parser demands a scheme, so relative addresses fail here. Schemes ignore case, hence the
  // lowering: "HTTPS" passes.
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) throw MarketplaceError("Invalid download URL: " + parsed.error().message());
  if (text::ascii_lower(parsed->scheme()) != "https") throw MarketplaceError("Marketplace download URL must use https");
}

std::string normalize_sha256_hex(std::string_view digest) {
  auto hex = platform::sha256_hex_from_text(digest);
  if (!hex) throw MarketplaceError("checksumSha256 must be a 64-character hex SHA-256 digest");
  return *hex;
}

fs::path marketplace_models_dir(const std::optional<fs::path>& app_data_dir) {
  if (!app_data_dir) throw MarketplaceError("Failed to resolve app data dir: no home folder");
  const fs::path folder = *app_data_dir / "marketplace-models";
  // With an error code, a folder that already exists is no failure.
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw MarketplaceError("Failed to create marketplace dir: " + system_info::os_error_text(ec));
  return folder;
}

fs::path partial_file_path(const fs::path& folder, std::string_view name) {
  std::string file_name = ".";
  file_name.append(name);
  file_name.append(".tmp");
  if (file_name.size() <= kMaxFileNameBytes) return folder / file_name;
  // A name near the file system's limit leaves no room for the dot and ".tmp": the partial file
  // keeps the start of the name and a digest of the whole, the same on every run.
  std::uint64_t hash = 1469598103934665603ull;
  // The digest covers the whole name, so long names with the same first 200 bytes are told apart.
  // Changing either constant would change the path and orphan partial files from earlier runs.
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
  // At most 1 + 200 + 1 + 16 + 4 = 222 bytes, within the limit. The cut at 200 can split a
  // multibyte character, whose remains are removed.
  return folder / ("." + std::string(text::without_partial_tail(name.substr(0, 200))) + "~" + digest + ".tmp");
}

}  // namespace tavro::marketplace

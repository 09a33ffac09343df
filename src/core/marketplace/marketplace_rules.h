// The checks every marketplace command makes before it touches the disk or the network: the
// file name stays one entry of the marketplace folder, the address is https, the digest is a
// SHA-256 in hexadecimal. Each throws MarketplaceError with the page's text.
#pragma once

#include "core/marketplace/marketplace_error.h"
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::marketplace {

void validate_marketplace_filename(std::string_view name);
void ensure_marketplace_https_url(std::string_view url);
// 64 lower-case hexadecimal characters.
std::string normalize_sha256_hex(std::string_view digest);

// The application data folder's "marketplace-models", created if missing.
std::filesystem::path marketplace_models_dir(const std::optional<std::filesystem::path>& app_data_dir);

// "<folder>/.<name>.tmp": where a download writes until it is complete (for a name too long for
// that, the start of the name and a digest of the whole stand for it).
std::filesystem::path partial_file_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace tavro::marketplace

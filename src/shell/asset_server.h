// Answers a page request from the embedded asset table: path fallbacks, content types and the
// content-security policy completed with fresh nonces and the script hashes.
#pragma once

#include "base/text/percent_coding.h"
#include "config/app_config.h"
#include "config/embedded_assets.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavro::shell {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> csp;  // the Content-Security-Policy header, for pages
  std::string path;                // the entry that answered
};

// Looks `request_path` up ("/", "/App", "/assets/app.js"; a query or fragment is ignored).
// A miss everywhere answers 404 with "asset not found: PATH".
AssetResponse serve_asset(const config::EmbeddedAssetTable& table, const std::vector<config::CspDirective>& csp,
                          std::string_view request_path);

std::string content_type_for(std::string_view path);
using text::percent_decode;

}  // namespace tavro::shell

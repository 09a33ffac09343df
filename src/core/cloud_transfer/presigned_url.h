// Presigned object-storage addresses: the https test, and the forms of an address that may appear
// in an error text or a log line (the HTTP client's, see net/url_text.h). A presigned URL's query
// holds its signature, a bearer secret while it is valid, so no text leaving a transfer shows it.
#pragma once

#include "net/url_text.h"

#include <string>

namespace tavro::cloud_transfer {

// Throws CloudTransferError "Invalid URL: <parser text>" for a text that does not parse as a URL,
// and "URL scheme must be https: <url without its query>" for any other scheme.
void ensure_https_url(const std::string& url);

using net::redact_url;
using net::scrub_url_secrets;

}  // namespace tavro::cloud_transfer

// Presigned object-storage addresses: the https test, and the forms of an address that may appear
// in an error text or a log line. A presigned URL's query holds its signature, a bearer secret
// while it is valid, so no text leaving a transfer shows it.
#pragma once

#include <string>
#include <string_view>

namespace tavro::cloud {

// Throws CloudTransferError "Invalid URL: <parser text>" for a text that does not parse as a URL,
// and "URL scheme must be https: <url without its query>" for any other scheme.
void ensure_https_url(const std::string& url);

// The URL without its query, fragment and user information ("https://host:port/path"); a text
// that does not parse keeps everything before its first "?" or "#".
std::string redact_url(std::string_view url);

// `text` with every appearance of `url` replaced by its redacted form, and every appearance of
// the URL's query or of one of its parameter values (the signature, the credential) replaced by
// "[redacted]", so that a client's or a service's text that echoes them shows none of them.
std::string scrub_url_secrets(std::string text, std::string_view url);

}  // namespace tavro::cloud

// Addresses as they may appear in an error text or a log line. A URL's query can hold a secret
// (a presigned URL's signature, a token), so no text leaving the HTTP client shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro::net {

// The URL without its query, fragment and user information ("https://host:port/path"); a text
// that does not parse keeps everything before its first "?" or "#".
std::string redact_url(std::string_view url);

// `text` with every appearance of `url` replaced by its redacted form, and every appearance of
// the URL's query or of one of its parameter values replaced by "[redacted]", so that a client's
// or a service's text that echoes them shows none of them.
std::string scrub_url_secrets(std::string text, std::string_view url);

// The decoded value of the query parameter `name` of `url`, or nothing when the URL does not parse
// or has no such parameter.
std::optional<std::string> url_query_value(std::string_view url, std::string_view name);

// Nothing when `url` parses and its scheme is https (any case); otherwise the parser's text for a
// text that does not parse, or an empty text for another scheme.
std::optional<std::string> https_url_fault(std::string_view url);

}  // namespace tavro::net

// The HTTP client of one presigned transfer: a fresh libcurl handle per call that follows at most
// 10 redirects, https only (the first request and every redirect), trusts the configured
// certificate authorities besides the system's, and gives up on a host that does not connect or
// stops moving data, so that a hung network never holds a transfer forever.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

typedef void CURL;

namespace tavro::cloud {

struct TransferSettings {
  // A PEM file of certificate authorities trusted besides the system's (TAVRO_CA_BUNDLE).
  std::optional<std::string> ca_bundle;
  // The longest a connection (TCP and TLS) may take.
  std::chrono::seconds connect_limit{30};
  // A transfer that moves less than one byte per second for this long is abandoned.
  std::chrono::seconds stall_limit{60};

  // The settings of the running application (TAVRO_CA_BUNDLE).
  static TransferSettings from_environment();
};

struct EasyDeleter {
  void operator()(CURL* c) const;
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// A handle for `url` with the settings above and `error_buffer` (CURL_ERROR_SIZE bytes) as its
// error buffer; null when libcurl cannot make one.
EasyHandle make_transfer_handle(const std::string& url, const TransferSettings& settings, char* error_buffer);

// The client's text for a failed transfer: the error buffer when filled, libcurl's own otherwise.
std::string client_error_text(int code, const char* error_buffer);

// The response body of a failed request as it is quoted: decoded as UTF-8 (invalid sequences
// replaced) with white space removed at both ends.
std::string quoted_error_body(const std::string& body);

// Error bodies are kept up to this many bytes; the rest is read and dropped.
inline constexpr std::size_t kErrorBodyLimit = 1 << 20;

}  // namespace tavro::cloud

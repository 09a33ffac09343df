// The settings of the one HTTP client: the certificate authorities trusted besides the system's,
// the connect and stall limits, the redirects followed, the buffer sizes and how many transfers
// of one batch run at once. Every request is https, redirects included.
#pragma once

#include "base/http_limits.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tavro::net {

struct HttpSettings {
  // A PEM file of certificate authorities trusted besides the system's (TAVRO_CA_BUNDLE).
  std::optional<std::string> ca_bundle;
  base::HttpLimits limits;
  long max_redirects = 10;
  // The receive and upload buffers of one transfer; 0 keeps the library's defaults. Large buffers
  // mean fewer, larger reads and writes on a fast link.
  std::size_t receive_buffer_bytes = 0;
  std::size_t send_buffer_bytes = 0;
  // How many transfers of one batch (HttpClient::perform_batch) run at once.
  std::size_t max_parallel = 1;

  // The defaults with TAVRO_CA_BUNDLE applied.
  static HttpSettings from_environment();
};

}  // namespace tavro::net

// The hub's one kind of request: a GET with a fresh client, https only (redirects too, at most
// 10), the configured certificate authorities, a connect limit and a stall limit, and a bound on
// the body. The body of an answer outside 200 to 299 is not read.
#pragma once

#include "core/hub/hub_service.h"

#include <string>
#include <vector>

namespace tavro::hub {

struct HubHttpAnswer {
  long status = 0;
  std::string body;          // only for 2xx answers
  std::string content_type;  // as the answer named it, or empty
  bool ok() const { return status >= 200 && status <= 299; }
};

// No answer arrived (connection, TLS, time-out, refused scheme, too many redirects).
struct HubHttpSendError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The answer broke off after its status line, or its body was larger than the bound.
struct HubHttpBodyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kHubBodyLimit = std::size_t{256} << 20;

// `headers` are whole header lines ("User-Agent: tavro-hub"), sent in this order.
HubHttpAnswer hub_http_get(const HubSettings& settings, const std::string& url, const std::vector<std::string>& headers);


// Each byte outside the unreserved set percent-encoded; "." and ".." refused with `refusal`.
std::string path_segment(const std::string& segment, const std::string& refusal);

}  // namespace tavro::hub

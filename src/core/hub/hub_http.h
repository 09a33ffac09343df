// The hub's one kind of request: a GET through the application's HTTP client (https only,
// redirects too, at most 10; the configured certificate authorities; the hub's connect and stall
// limits) with a bound on the body. The body of an answer outside 200 to 299 is not read. Throws
// net::HttpSendError when no answer arrived and net::HttpBodyError when the answer broke off after
// its status line or its body was larger than the bound.
#pragma once

#include "core/hub/hub_service.h"
#include "net/http_client.h"

#include <string>
#include <vector>

namespace tavro::hub {

using HubHttpAnswer = net::HttpAnswer;

inline constexpr std::size_t kHubBodyLimit = std::size_t{256} << 20;

// `headers` are whole header lines ("User-Agent: tavro-hub"), sent in this order.
HubHttpAnswer hub_http_get(const HubSettings& settings, const std::string& url, const std::vector<std::string>& headers);

// Each byte outside the unreserved set percent-encoded; "." and ".." refused with `refusal`.
std::string path_segment(const std::string& segment, const std::string& refusal);

}  // namespace tavro::hub

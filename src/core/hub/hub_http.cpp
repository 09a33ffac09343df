/*
 * Turns the hub's settings into one bounded GET with a fresh client per call, and encodes names
 * for use in request paths.
 */
#include "core/hub/hub_http.h"

#include "base/text/percent_coding.h"

namespace tavro::hub {

std::string path_segment(const std::string& segment, const std::string& refusal) {
  // Percent-encoding leaves dots unchanged, so these two would act as path steps in the URL.
  if (segment == "." || segment == "..") throw HubError(refusal);
  return text::percent_encode(segment);
}

HubHttpAnswer hub_http_get(const HubSettings& settings, const std::string& url, const std::vector<std::string>& headers) {
  net::HttpSettings http;
  http.ca_bundle = settings.ca_bundle;
  http.limits = {settings.connect_limit, settings.stall_limit};
  net::HttpRequest request;
  request.url = url;
  request.headers = headers;
  return net::HttpClient(std::move(http)).fetch(request, kHubBodyLimit, /*refused_bodies=*/false);
}

}  // namespace tavro::hub

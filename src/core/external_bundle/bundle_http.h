// The HTTP requests of a legacy bundle run, through the application's HTTP client: https only
// (redirects included, at most 10), the certificate authorities and limits of the dependency
// settings, and a cancel through the operation's token (DependencyError(kCancelledText)). Throws
// net::HttpSendError when no answer arrived and net::HttpBodyError when it broke off after its
// status line; what() is the client's cause.
#pragma once

#include "core/dependencies/dependency_environment.h"

#include <functional>
#include <string>
#include <string_view>

namespace tavro::external_bundle {

struct HttpReply {
  long status = 0;
  std::string body;
};

class BundleHttpClient {
 public:
  explicit BundleHttpClient(const dependencies::DependencyEnvironment& env) : env_(env) {}

  // The whole answer, whatever its status.
  HttpReply get(const std::string& url) const;

  // For a 2xx answer, `begin` runs once before the body and `chunk` for each piece of it as it
  // arrives; for any other status neither runs. Answers the status. An exception thrown by
  // `begin` or `chunk` ends the transfer and passes through.
  long stream(const std::string& url, const std::function<void()>& begin,
              const std::function<void(std::string_view)>& chunk) const;

 private:
  const dependencies::DependencyEnvironment& env_;
};

}  // namespace tavro::external_bundle

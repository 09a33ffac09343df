/*
 * Sends the bundle's requests through the shared HTTP client, either collecting a whole answer or
 * passing its body on piece by piece. Both ways build the request with request_for, which ties in
 * the operation's cancel, and run inside cancellable, which translates a cancelled transfer.
 */
#include "core/external_bundle/bundle_http.h"

#include "net/http_client.h"

#include <limits>

namespace tavro::external_bundle {

namespace {

class StreamSink : public net::HttpSink {
 public:
  StreamSink(const std::function<void()>& begin, const std::function<void(std::string_view)>& chunk) : begin_(begin), chunk_(chunk) {}
  bool on_head(const net::HttpHead& head) override {
    // Returning false declines the body, so an error page reaches neither callback.
    if (!head.ok()) return false;
    if (begin_) begin_();
    return true;
  }
  void on_body(std::string_view data) override {
    if (chunk_) chunk_(data);
  }

 private:
  // Held by reference: both functions must outlive the sink, which stream ensures by using it only
  // within its own call.
  const std::function<void()>& begin_;
  const std::function<void(std::string_view)>& chunk_;
};

net::HttpRequest request_for(const dependencies::DependencyEnvironment& env, const std::string& url) {
  net::HttpRequest request;
  request.url = url;
  // The request keeps a reference to env, which therefore has to live until the transfer ends.
  request.cancelled = [&env] { return env.cancelled(); };
  return request;
}

// Runs `call`, turning a cancelled transfer into the operation's cancel.
template <typename Call>
auto cancellable(Call&& call) {
  try {
    return call();
  } catch (const net::HttpError& e) {
    if (e.cancelled()) throw dependencies::DependencyError(dependencies::kCancelledText);
    // Rethrows the original object, so callers can still tell HttpSendError from HttpBodyError.
    throw;
  }
}

}  // namespace

HttpReply BundleHttpClient::get(const std::string& url) const {
  const net::HttpClient client(env_.http_settings());
  return cancellable([&] {
    net::HttpAnswer answer = client.fetch(request_for(env_, url), std::numeric_limits<std::size_t>::max());
    return HttpReply{answer.status(), std::move(answer.body)};
  });
}

long BundleHttpClient::stream(const std::string& url, const std::function<void()>& begin,
                              const std::function<void(std::string_view)>& chunk) const {
  const net::HttpClient client(env_.http_settings());
  StreamSink sink(begin, chunk);
  return cancellable([&] { return client.perform(request_for(env_, url), sink).status; });
}

}  // namespace tavro::external_bundle

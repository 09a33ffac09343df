/*
 * Makes single HTTP calls for the sign-ins and returns either the answer or a failure as a value,
 * so callers need not catch net::HttpError. Each call builds its own client through client_for,
 * and failure_of notes whether sending or reading the body went wrong. The status is passed on
 * without judgement, leaving callers to ask ok().
 */
#include "core/accounts/token_http.h"

#include "base/runtime/log_line_stream.h"
#include "base/text/http_status.h"
#include "base/text/utf8.h"

#include "net/http_client.h"


namespace tavro::accounts {

namespace {

constexpr std::size_t kQuotedBodyLimit = 512;
constexpr std::size_t kAnswerLimit = 1 << 20;

}  // namespace

// The pointer may lead into this object's own stream, which is why the class cannot be copied: a
// copy would write through the original.
AuthLog::AuthLog(std::ostream* log) {
  if (!log) log = &own_.emplace("app_lib::core::accounts", runtime::LogLineStream::Output::StandardError);
  out_ = log;
}

// Returned without a copy or move, which C++17 guarantees for a temporary. In a chain of << the
// object lives until the end of the full expression.
AuthLog auth_log(std::ostream* log) { return AuthLog(log); }

std::string status_text(long status) {
  std::string out = std::to_string(status);
  if (const char* reason = text::http_reason_phrase(status); *reason) out += std::string(" ") + reason;
  return out;
}

// The limit counts bytes, so the cut may fall inside a multi-byte character; the broken tail is
// dropped before the dots are added. A body of exactly 512 bytes is returned whole.
std::string quoted_body(const std::string& body) {
  if (body.size() <= kQuotedBodyLimit) return body;
  return std::string(text::without_partial_tail(std::string_view(body).substr(0, kQuotedBodyLimit))) + "...";
}

namespace {

// The client every call of this file uses: https only (redirects too, at most 10), the configured
// certificate authorities, a connect limit and a stall limit.
net::HttpClient client_for(const std::optional<std::string>& ca_bundle) {
  net::HttpSettings settings;
  settings.ca_bundle = ca_bundle;
  return net::HttpClient(std::move(settings));
}

// Needs the error by reference: a copy as the base type would lose the derived type that marks the
// body stage.
TokenCallFailure failure_of(const net::HttpError& e) {
  const bool body_stage = dynamic_cast<const net::HttpBodyError*>(&e) != nullptr;
  return TokenCallFailure{body_stage ? TokenCallFailure::Stage::ReadBody : TokenCallFailure::Stage::Send, e.what()};
}

}  // namespace

std::variant<ResourceAnswer, TokenCallFailure> get_resource(const std::string& url, const std::optional<std::string>& ca_bundle,
                                                            std::size_t limit) {
  net::HttpRequest request;
  request.url = url;
  request.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
  try {
    net::HttpAnswer answer = client_for(ca_bundle).fetch(request, limit, /*refused_bodies=*/false);
    return ResourceAnswer{answer.status(), answer.head.content_type, std::move(answer.body)};
  } catch (const net::HttpError& e) {
    return failure_of(e);
  }
}

std::variant<TokenAnswer, TokenCallFailure> post_token_request(const std::string& url, const std::string& content_type,
                                                               const std::string& body,
                                                               const std::optional<std::string>& ca_bundle) {
  net::HttpRequest request;
  request.url = url;
  request.method = net::HttpRequest::Method::Post;
  request.headers = {"Content-Type: " + content_type};
  request.body = body;
  try {
    const net::HttpAnswer answer = client_for(ca_bundle).fetch(request, kAnswerLimit);
    TokenAnswer out;
    out.status = answer.status();
    out.status_text = status_text(out.status);
    // Repaired here, so that callers parse and quote valid UTF-8.
    out.body = text::lossy_utf8(answer.body);
    return out;
  } catch (const net::HttpError& e) {
    return failure_of(e);
  }
}

}  // namespace tavro::accounts

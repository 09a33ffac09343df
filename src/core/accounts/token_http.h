// One POST to a token endpoint with a fresh client: https only (redirects too, at most 10), the
// configured certificate authorities, a connect limit and a stall limit so that a hung service
// ends the call instead of holding the sign-in. The body is read whole before the status is
// looked at.
#pragma once

#include "base/runtime/log_line_stream.h"

#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace tavro::accounts {

struct TokenAnswer {
  long status = 0;
  std::string status_text;  // "401 Unauthorized"
  std::string body;         // decoded as UTF-8 (invalid sequences replaced)
  bool ok() const { return status >= 200 && status <= 299; }
};

struct TokenCallFailure {
  enum class Stage { Send, ReadBody } stage;
  std::string cause;
};

std::variant<TokenAnswer, TokenCallFailure> post_token_request(const std::string& url, const std::string& content_type,
                                                               const std::string& body,
                                                               const std::optional<std::string>& ca_bundle);

// One GET with the same client and limits, the web cache bypassed, for a file of at most `limit`
// bytes. The body is kept as bytes; only a 2xx answer's body is read.
struct ResourceAnswer {
  long status = 0;
  std::string content_type;  // as the answer named it, or empty
  std::string body;
  bool ok() const { return status >= 200 && status <= 299; }
};
std::variant<ResourceAnswer, TokenCallFailure> get_resource(const std::string& url, const std::optional<std::string>& ca_bundle,
                                                            std::size_t limit);

// A service's error body as it may appear in an error text or a log line: at most 512 characters.
std::string quoted_body(const std::string& body);

// Where the "[Auth] ..." lines go: `log`, or standard error (one line each, kept in the log file too)
// through a stream of the message's own.
class AuthLog {
 public:
  explicit AuthLog(std::ostream* log);
  AuthLog(const AuthLog&) = delete;
  AuthLog& operator=(const AuthLog&) = delete;

  template <typename T>
  AuthLog& operator<<(const T& value) {
    *out_ << value;
    return *this;
  }

 private:
  std::optional<runtime::LogLineStream> own_;
  std::ostream* out_;
};
AuthLog auth_log(std::ostream* log);

// "200 OK", "401 Unauthorized", "500 Internal Server Error"; the number alone for unknown codes.
std::string status_text(long status);

}  // namespace tavro::accounts

// The failures of the HTTP client. what() is the client's cause, with no URL's query in it.
//   HttpSendError  no final answer arrived: connection, TLS, refused scheme, too many redirects,
//                  a limit reached before the answer's head, a cancel before it
//   HttpBodyError  the final answer's head arrived, then its body broke off, stalled, was larger
//                  than the bound or was cancelled
// A cancel through the request's check is either, with cancelled() true.
#pragma once

#include <stdexcept>
#include <string>

namespace tavro::net {

class HttpError : public std::runtime_error {
 public:
  HttpError(const std::string& cause, long status, bool cancelled)
      : std::runtime_error(cause), status_(status), cancelled_(cancelled) {}
  // The final answer's status, 0 when none arrived.
  long status() const { return status_; }
  bool cancelled() const { return cancelled_; }

 private:
  long status_;
  bool cancelled_;
};

class HttpSendError : public HttpError {
 public:
  using HttpError::HttpError;
};

class HttpBodyError : public HttpError {
 public:
  using HttpError::HttpError;
};

inline constexpr const char* kHttpCancelledText = "the transfer was cancelled";

}  // namespace tavro::net

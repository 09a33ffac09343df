// The application's one HTTP client (libcurl underneath). Every request: https only, on the first
// request and on every redirect (HttpSettings::max_redirects at most); the configured certificate
// authorities besides the system's; a connect limit and a stall limit (less than one byte a second
// for that long), so a silent host fails the request instead of holding it; a cancel check polled
// while the transfer runs (at least once a second). Errors never show a URL's query.
//
// Operations: perform (the answer to a sink), fetch (to memory, bounded), post_json, download
// (to a file through a temporary file beside it, see platform/temp_file.h) and perform_batch (several
// transfers at once, HttpSettings::max_parallel at most).
#pragma once

#include "net/http_error.h"
#include "net/http_settings.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::platform {
class TempFile;
}

namespace tavro::net {

// True ends the transfer it is polled for (a job's cancel token).
using CancelCheck = std::function<bool()>;

// The head of the final answer (never a redirect's).
struct HttpHead {
  long status = 0;
  std::string reason;        // the status line's reason phrase as the host sent it
  std::string content_type;  // as the answer named it, or empty
  std::optional<std::uint64_t> content_length;
  bool ok() const { return status >= 200 && status <= 299; }
};

// Receives the final answer.
class HttpSink {
 public:
  virtual ~HttpSink() = default;
  // Before the body's first byte (after the transfer for an empty body). False: the body is not
  // read; the transfer ends and answers this head.
  virtual bool on_head(const HttpHead& head) = 0;
  // Each piece of the body as it arrives. An exception ends the transfer and passes through.
  virtual void on_body(std::string_view data) = 0;
};

struct HttpRequest {
  enum class Method { Get, Post, Put };

  std::string url;
  Method method = Method::Get;
  std::vector<std::string> headers;  // whole lines ("User-Agent: tavro-hub"), sent in this order
  std::string body;                  // Post
  int upload_fd = -1;                // Put: the body read from this open file, from its start
  std::uint64_t upload_size = 0;     //      announced as its Content-Length
  std::chrono::seconds total_limit{0};  // the whole request, 0: none
  CancelCheck cancelled;
};

struct HttpAnswer {
  HttpHead head;
  std::string body;
  long status() const { return head.status; }
  bool ok() const { return head.ok(); }
};

class HttpClient {
 public:
  explicit HttpClient(HttpSettings settings = {});

  const HttpSettings& settings() const { return settings_; }

  // Runs the request and answers the final head. Throws HttpSendError, HttpBodyError, or what the
  // sink threw. A failed local read of a Put is an HttpSendError "reading the local file failed:
  // <cause>".
  HttpHead perform(const HttpRequest& request, HttpSink& sink) const;

  // The answer in memory; a body over `limit` bytes throws HttpBodyError("answer larger than
  // <limit> bytes"). With `refused_bodies` false the body of an answer outside 200-299 is not read.
  HttpAnswer fetch(const HttpRequest& request, std::size_t limit, bool refused_bodies = true) const;

  // `document` posted as application/json; the answer as fetch gives it.
  HttpAnswer post_json(const std::string& url, const nlohmann::json& document, std::size_t limit,
                       std::chrono::seconds total_limit = std::chrono::seconds{0}) const;

  // A 2xx body into `file` (opened at the body's first byte, or at the end for an empty body);
  // `on_chunk` sees each piece after it was written. Another status leaves the file unopened and
  // is answered. The file is neither flushed nor renamed here: the caller checks what it needs
  // and then commits it.
  HttpHead download(const HttpRequest& request, platform::TempFile& file,
                    const std::function<void(std::string_view)>& on_chunk = {}) const;

  // Several transfers on this thread, at most settings().max_parallel at once. `next` gives the
  // next one to start (called whenever a place is free; nothing: none left), `finished` runs for
  // each as it ends, with its error (null on success) and head. `cancelled` is polled at least
  // every 100 ms: then every running transfer finishes with a cancelled HttpError and no more
  // start.
  struct BatchItem {
    HttpRequest request;
    HttpSink* sink = nullptr;
    void* tag = nullptr;
  };
  void perform_batch(const std::function<std::optional<BatchItem>()>& next,
                     const std::function<void(const BatchItem&, std::exception_ptr, const HttpHead&)>& finished,
                     const CancelCheck& cancelled) const;

 private:
  HttpSettings settings_;
};

}  // namespace tavro::net

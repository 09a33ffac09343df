/*
 * Makes blocking HTTPS calls through libcurl. get_resource fetches an address under a size limit
 * chosen by the caller, and post_token_request posts a body under a fixed one. Each creates its
 * own handle, sets it up with configure_client, collects the body through a write callback and
 * returns either an answer or a TokenCallFailure naming the stage reached. A refusal such as 404
 * is an answer, not a failure, so callers must look at the status too.
 */
#include "commands/accounts/token_http.h"

#include "base/text/http_status.h"
#include "base/text/utf8.h"

#include <curl/curl.h>

#include <iostream>
#include <memory>

namespace tavro::accounts {

namespace {

constexpr std::size_t kQuotedBodyLimit = 512;
// 1 << 20 is 1048576 bytes; an answer of exactly that size still fits.
constexpr std::size_t kAnswerLimit = 1 << 20;

// Write callback for post_token_request. Returning fewer bytes than were offered makes libcurl
// stop with CURLE_WRITE_ERROR, and testing before the append keeps the string within the limit.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<std::string*>(user);
  if (out->size() + size * count > kAnswerLimit) return 0;
  out->append(data, size * count);
  return size * count;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// A null log selects standard error. The result is a reference, so a stream passed in must outlive
// its use.
std::ostream& auth_log(std::ostream* log) { return log ? *log : std::cerr; }

// Gives "404 Not Found", or the number alone when the reason phrase is empty. The phrase is
// dereferenced, so it must not be null.
std::string status_text(long status) {
  std::string out = std::to_string(status);
  if (const char* reason = text::http_reason_phrase(status); *reason) out += std::string(" ") + reason;
  return out;
}

std::string quoted_body(const std::string& body) {
  if (body.size() <= kQuotedBodyLimit) return body;
  // The cut may land inside a character: if a three-byte one starts at index 510, only two of its
  // bytes fit in 512, so the quote keeps 510 bytes before the dots.
  return std::string(text::without_partial_tail(std::string_view(body).substr(0, kQuotedBodyLimit))) + "...";
}

namespace {

// The client every call of this file uses: https only (redirects too, at most 10), the configured
// certificate authorities, a connect limit and a stall limit.
void configure_client(CURL* c, const std::string& url, const std::optional<std::string>& ca_bundle, char* error_buffer) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // libcurl keeps this pointer and writes to it during the transfer, so the caller's buffer must
  // hold CURL_ERROR_SIZE bytes and last until the transfer is over.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for timeouts, which do not mix with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Together with the next line this gives up after 60 seconds below one byte per second. There is
  // no limit on the total time, so a slow transfer that keeps moving may finish.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  if (ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, ca_bundle->c_str());
}

// State of one get_resource transfer. write returns 0 both for a refused status and for an
// oversized body, which libcurl reports alike; too_large tells the two apart afterwards.
struct ResourceTransfer {
  CURL* easy = nullptr;
  std::string* body = nullptr;
  std::size_t limit = 0;
  bool too_large = false;

  static size_t write(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<ResourceTransfer*>(user);
    long code = 0;
    curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code > 299) return 0;  // a refused status's body is not read
    if (self->body->size() + size * count > self->limit) {
      self->too_large = true;
      return 0;
    }
    self->body->append(data, size * count);
    return size * count;
  }
};

}  // namespace

std::variant<ResourceAnswer, TokenCallFailure> get_resource(const std::string& url, const std::optional<std::string>& ca_bundle,
                                                            std::size_t limit) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return TokenCallFailure{TokenCallFailure::Stage::Send, "could not create an HTTP client"};
  CURL* c = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {0};
  configure_client(c, url, ca_bundle, error_buffer);
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
  // curl_slist_append returns the head of the list it extends, so ownership leaves the unique_ptr
  // and comes back with the new entry included.
  headers.reset(curl_slist_append(headers.release(), "Pragma: no-cache"));
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  ResourceAnswer answer;
  ResourceTransfer transfer{c, &answer.body, limit};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &ResourceTransfer::write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  const CURLcode rc = curl_easy_perform(c);
  // Read even after a failed transfer, because the status decides below what the failure means.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  if (char* type = nullptr; curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) answer.content_type = type;
  if (rc == CURLE_OK) return answer;
  if (transfer.too_large) return TokenCallFailure{TokenCallFailure::Stage::ReadBody, "answer larger than " + std::to_string(limit) + " bytes"};
  // A refused status is reported as such, whatever became of its body.
  if (answer.status > 0 && !(answer.status >= 300 && answer.status <= 399) && !answer.ok()) {
    // For a 404 with a body, write returned 0 and rc is an error, yet the caller gets the 404 with
    // an empty body. A 3xx status does not come here: it means a redirect was not completed, which
    // is a failure.
    answer.body.clear();
    return answer;
  }
  const std::string cause = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
  // A status above 0 means response headers had arrived, so the body was at fault; 0 means no
  // answer came at all.
  return TokenCallFailure{answer.status > 0 ? TokenCallFailure::Stage::ReadBody : TokenCallFailure::Stage::Send, cause};
}

std::variant<TokenAnswer, TokenCallFailure> post_token_request(const std::string& url, const std::string& content_type,
                                                               const std::string& body,
                                                               const std::optional<std::string>& ca_bundle) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return TokenCallFailure{TokenCallFailure::Stage::Send, "could not create an HTTP client"};
  CURL* c = easy.get();
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, ("Content-Type: " + content_type).c_str()));
  std::string received;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  configure_client(c, url, ca_bundle, error_buffer);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl does not copy the post data, so body must stay alive until the transfer ends. The
  // explicit size below lets it contain zero bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    std::string cause = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    // The status alone is not enough: a connection that fails after a redirect has a status too,
    // but counts as Send.
    const bool body_stage = status > 0 && (rc == CURLE_RECV_ERROR || rc == CURLE_PARTIAL_FILE ||
                                           rc == CURLE_WRITE_ERROR || rc == CURLE_OPERATION_TIMEDOUT);
    if (rc == CURLE_WRITE_ERROR) cause = "answer larger than " + std::to_string(kAnswerLimit) + " bytes";
    return TokenCallFailure{body_stage ? TokenCallFailure::Stage::ReadBody : TokenCallFailure::Stage::Send, cause};
  }
  TokenAnswer answer;
  answer.status = status;
  answer.status_text = status_text(status);
  // Decoded only once complete, since a character may be split between two chunks and would be
  // damaged if each were decoded alone.
  answer.body = text::lossy_utf8(received);
  return answer;
}

}  // namespace tavro::accounts

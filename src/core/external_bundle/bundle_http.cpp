#include "core/external_bundle/bundle_http.h"

#include "core/dependencies/artifact_download.h"

#include <curl/curl.h>

#include <exception>
#include <memory>

namespace tavro::bundle {

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct Transfer {
  const deps::DependencyEnvironment* env = nullptr;
  CURL* easy = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  bool started = false;  // the body (or its refusal) began
  bool accepted = false;  // 2xx
  std::string* memory = nullptr;
  const std::function<void()>* begin = nullptr;
  const std::function<void(std::string_view)>* chunk = nullptr;
  std::exception_ptr thrown;

  long status() const {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  std::size_t on_body(const char* data, std::size_t size) {
    try {
      if (memory) {
        memory->append(data, size);
        return size;
      }
      if (!started) {
        started = true;
        long code = status();
        accepted = code >= 200 && code <= 299;
        if (!accepted) return 0;
        if (*begin) (*begin)();
      }
      if (!accepted) return 0;
      if (*chunk) (*chunk)(std::string_view(data, size));
      return size;
    } catch (...) {
      thrown = std::current_exception();
      return 0;
    }
  }

  static std::size_t write_callback(char* data, std::size_t size, std::size_t n, void* self) {
    return static_cast<Transfer*>(self)->on_body(data, size * n);
  }
  static int progress_callback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->env->cancelled() ? 1 : 0;
  }

  std::string cause(CURLcode code) const {
    return error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
  }

  // Runs the request and answers the final status; throws the sink's exception, HttpSendError or
  // HttpBodyError.
  long perform(const std::string& url) {
    static CurlGlobal once;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) throw HttpSendError("cannot create an HTTP transfer");
    easy = handle.get();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    if (env->ca_bundle) curl_easy_setopt(easy, CURLOPT_CAINFO, env->ca_bundle->c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::progress_callback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(env->http_limits.connect.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(env->http_limits.stall.count()));
    CURLcode code = curl_easy_perform(easy);
    const long answered = status();
    easy = nullptr;
    if (thrown) std::rethrow_exception(thrown);
    if (code == CURLE_OK) return answered;
    if (code == CURLE_WRITE_ERROR && started && !accepted) return answered;  // a refused status stops the body on purpose
    if (code == CURLE_ABORTED_BY_CALLBACK && env->cancelled()) throw deps::DependencyError(deps::kCancelledText);
    if (answered == 0) throw HttpSendError(cause(code));
    throw HttpBodyError(cause(code));
  }
};

}  // namespace

HttpReply BundleHttpClient::get(const std::string& url) const {
  HttpReply reply;
  Transfer t;
  t.env = &env_;
  t.memory = &reply.body;
  reply.status = t.perform(url);
  return reply;
}

long BundleHttpClient::stream(const std::string& url, const std::function<void()>& begin,
                              const std::function<void(std::string_view)>& chunk) const {
  Transfer t;
  t.env = &env_;
  t.begin = &begin;
  t.chunk = &chunk;
  const long status = t.perform(url);
  // An empty 2xx body never reached the sink.
  if (!t.started && status >= 200 && status <= 299 && begin) begin();
  return status;
}

}  // namespace tavro::bundle

#include "core/hub/hub_http.h"

#include "base/text/percent_coding.h"
#include "core/dependencies/artifact_download.h"

#include <curl/curl.h>

#include <memory>

namespace tavro::hub {

namespace {

struct HubCurlGlobal {
  HubCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct HubTransfer {
  CURL* easy = nullptr;
  std::string* body = nullptr;
  bool started = false;
  bool accepted = false;
  bool too_large = false;

  std::size_t on_body(const char* data, std::size_t size) {
    if (!started) {
      started = true;
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      accepted = code >= 200 && code <= 299;
    }
    if (!accepted) return 0;  // a refused status's body is not read
    if (body->size() + size > kHubBodyLimit) {
      too_large = true;
      return 0;
    }
    body->append(data, size);
    return size;
  }
  static std::size_t write_callback(char* data, std::size_t size, std::size_t n, void* self) {
    return static_cast<HubTransfer*>(self)->on_body(data, size * n);
  }
};

struct HubHeaderList {
  curl_slist* list = nullptr;
  ~HubHeaderList() { curl_slist_free_all(list); }
};

}  // namespace

std::string path_segment(const std::string& segment, const std::string& refusal) {
  if (segment == "." || segment == "..") throw HubError(refusal);
  return text::percent_encode(segment);
}

HubHttpAnswer hub_http_get(const HubSettings& settings, const std::string& url, const std::vector<std::string>& headers) {
  static HubCurlGlobal once;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) throw HubHttpSendError("cannot create an HTTP transfer");
  HubHttpAnswer answer;
  HubTransfer t;
  t.easy = handle.get();
  t.body = &answer.body;
  HubHeaderList list;
  for (const auto& h : headers) list.list = curl_slist_append(list.list, h.c_str());
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = handle.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  if (list.list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.list);
  if (settings.ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_bundle->c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HubTransfer::write_callback);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_limit.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_limit.count()));
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  if (char* type = nullptr; curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) answer.content_type = type;
  if (rc == CURLE_OK) return answer;
  if (t.too_large) throw HubHttpBodyError("answer larger than " + std::to_string(kHubBodyLimit) + " bytes");
  const std::string cause = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
  // No final answer: nothing arrived, or a redirect could not be followed.
  if (answer.status == 0 || (answer.status >= 300 && answer.status <= 399)) throw HubHttpSendError(cause);
  // A refused status is reported as such, whatever became of its body.
  if (!answer.ok()) {
    answer.body.clear();
    return answer;
  }
  throw HubHttpBodyError(cause);
}

}  // namespace tavro::hub

#include "core/cloud_transfer/transfer_client.h"

#include "base/env_overrides.h"
#include "base/text/utf8.h"

#include <curl/curl.h>

namespace tavro::cloud {

namespace {

constexpr long kMaxRedirects = 10;

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

TransferSettings TransferSettings::from_environment() {
  TransferSettings s;
  s.ca_bundle = base::env_text(base::EnvVar::CaBundle);
  return s;
}

void EasyDeleter::operator()(CURL* c) const { curl_easy_cleanup(c); }

EasyHandle make_transfer_handle(const std::string& url, const TransferSettings& settings, char* error_buffer) {
  static CurlGlobal once;
  EasyHandle easy(curl_easy_init());
  if (!easy) return easy;
  CURL* c = easy.get();
  error_buffer[0] = '\0';
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_limit.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_limit.count()));
  if (settings.ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_bundle->c_str());
  return easy;
}

std::string client_error_text(int code, const char* error_buffer) {
  if (error_buffer && error_buffer[0]) {
    std::string text(error_buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
  return curl_easy_strerror(static_cast<CURLcode>(code));
}

std::string quoted_error_body(const std::string& body) {
  const std::string text = text::lossy_utf8(body);
  return std::string(text::trim_unicode_space(text));
}

}  // namespace tavro::cloud

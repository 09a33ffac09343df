/*
 * Sends a batch of analytics events as one JSON POST over HTTPS. send_analytics_batch first checks
 * the settings and the events, then builds the body, and touches the network only when all of that
 * has passed. Its own checks and the transfer report trouble through failure, so a normal return
 * means a 2xx answer. Nothing is retried or kept between calls.
 */
#include "commands/analytics/analytics_sender.h"

#include "base/env_overrides.h"

#include <curl/curl.h>

#include <memory>

namespace tavro::analytics {

namespace {

[[noreturn]] void failure(const std::string& cause) { throw std::runtime_error("Failed to send analytics: " + cause); }

// One bad event rejects the whole batch. These checks also protect the later code, which reads
// e["event"] and e["properties"] from const values, where nlohmann::json requires the key to
// exist. An empty list passes.
void check_events(const nlohmann::json& events) {
  if (!events.is_array()) failure("events must be a list");
  if (events.size() > kMaxBatchEvents) failure("too many events in one batch");
  for (const auto& e : events) {
    if (!e.is_object() || !e.contains("event") || !e["event"].is_string() || e["event"].get<std::string>().empty())
      failure("every event needs a name");
    if (!e.contains("properties") || !e["properties"].is_object()) failure("every event needs a property record");
    // Properties must be flat: {"size": {"w": 1}} is refused with the name "size", while strings,
    // numbers, booleans and null pass.
    for (const auto& [name, value] : e["properties"].items())
      if (value.is_object() || value.is_array()) failure("property " + name + " is not a plain value");
  }
}

// Claims every byte, as a smaller count would abort the transfer. Without a write callback libcurl
// would print the answer to standard output.
std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

}  // namespace

AnalyticsSettings analytics_settings_from_environment() {
  AnalyticsSettings s;
  // An unset variable becomes an empty key, which is how the absence of a configuration is
  // recognised.
  s.key = base::env_text(base::EnvVar::AnalyticsKey).value_or("");
  s.host = base::env_text(base::EnvVar::AnalyticsHost).value_or("https://analytics.tavro.app");
  s.ca_bundle = base::env_text(base::EnvVar::CaBundle);
  return s;
}

void send_analytics_batch(const AnalyticsSettings& settings, const nlohmann::json& events) {
  if (settings.key.empty()) failure("no analytics key is configured");
  // rfind with position 0 can match only at the start, so this is a prefix test, and a
  // case-sensitive one.
  if (settings.host.rfind("https://", 0) != 0) failure("the analytics host must be an https address");
  check_events(events);
  nlohmann::json body_json = {{"api_key", settings.key}, {"batch", nlohmann::json::array()}};
  for (const auto& e : events) {
    // Copies just the known fields; anything else in an event is dropped, as is a timestamp that
    // is not a string.
    nlohmann::json record = {{"event", e["event"]}, {"properties", e["properties"]}};
    if (e.contains("timestamp") && e["timestamp"].is_string()) record["timestamp"] = e["timestamp"];
    body_json["batch"].push_back(std::move(record));
  }
  const std::string body = body_json.dump();
  // Measured on the serialised text, so the key and the JSON punctuation count towards the limit.
  if (body.size() > kMaxBatchBytes) failure("the batch is too large");

  std::string url = settings.host;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/batch/";
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) failure("cannot create a transfer");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, "Content-Type: application/json"),
                                                                      &curl_slist_free_all);
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Loopback hosts are reached directly even when the environment names a proxy.
  curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  if (settings.ca_bundle) curl_easy_setopt(e, CURLOPT_CAINFO, settings.ca_bundle->c_str());
  // Caps the whole transfer, connecting included, so the connect and stall limits below matter
  // only when they are shorter.
  curl_easy_setopt(e, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.http_limits.connect.count()));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.http_limits.stall.count()));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discard);
  const CURLcode code = curl_easy_perform(e);
  // The buffer starts zeroed and libcurl may leave it empty; the general text for the code then
  // stands in.
  if (code != CURLE_OK) failure(error_buffer[0] ? error_buffer : curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) failure("the analytics service answered HTTP " + std::to_string(status));
}

}  // namespace tavro::analytics

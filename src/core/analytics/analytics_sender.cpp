/*
 * Checks a batch of usage events, rebuilds it as a request body and posts it. The settings are
 * tested first, then the events, then the finished size, so nothing is sent until those tests have
 * passed. Refusals, HTTP errors and bad statuses end in failure, which throws AnalyticsError.
 */
#include "core/analytics/analytics_sender.h"

#include "base/env_overrides.h"

#include "net/http_client.h"

#include "base/json/json_types.h"

namespace tavro::analytics {

namespace {

[[noreturn]] void failure(const std::string& cause) { throw AnalyticsError("Failed to send analytics: " + cause); }

void check_events(const nlohmann::json& events) {
  if (!events.is_array()) failure("events must be a list");
  if (events.size() > kMaxBatchEvents) failure("too many events in one batch");
  for (const auto& e : events) {
    // The order of the tests matters: reading a missing name from a const JSON object is
    // undefined, so contains must come first.
    if (!e.is_object() || !e.contains("event") || !e["event"].is_string() || e["event"].get<std::string>().empty())
      failure("every event needs a name");
    if (!e.contains("properties") || !e["properties"].is_object()) failure("every event needs a property record");
    for (const auto& [name, value] : e["properties"].items())
      if (value.is_object() || value.is_array()) failure("property " + name + " is not a plain value");
  }
}

// The service's answer is not used; a larger one is refused.
constexpr std::size_t kAnswerLimit = 1 << 20;
constexpr std::chrono::seconds kSendLimit{30};

}  // namespace

AnalyticsSettings analytics_settings_from_environment() {
  AnalyticsSettings s;
  // An unset key becomes an empty one, which send_analytics_batch refuses.
  s.key = base::env_text(base::EnvVar::AnalyticsKey).value_or("");
  s.host = base::env_text(base::EnvVar::AnalyticsHost).value_or("https://analytics.tavro.app");
  s.ca_bundle = base::env_text(base::EnvVar::CaBundle);
  return s;
}

void send_analytics_batch(const AnalyticsSettings& settings, const nlohmann::json& events) {
  if (settings.key.empty()) failure("no analytics key is configured");
  if (settings.host.rfind("https://", 0) != 0) failure("the analytics host must be an https address");
  check_events(events);
  nlohmann::json body_json = {{"api_key", settings.key}, {"batch", nlohmann::json::array()}};
  for (const auto& e : events) {
    // Copies just the known fields, so extra ones in an event do not go out. A timestamp that is
    // not a text is left out without failing the batch.
    nlohmann::json record = {{"event", e["event"]}, {"properties", e["properties"]}};
    if (e.contains("timestamp") && e["timestamp"].is_string()) record["timestamp"] = e["timestamp"];
    body_json["batch"].push_back(std::move(record));
  }
  // Measured on the serialized body, key included; exactly 262,144 bytes still pass.
  if (body_json.dump().size() > kMaxBatchBytes) failure("the batch is too large");

  // Trailing slashes go first, so that the joined path has a single one however the host was
  // written.
  std::string url = settings.host;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/batch/";
  net::HttpSettings http;
  http.ca_bundle = settings.ca_bundle;
  http.limits = settings.http_limits;
  http.max_redirects = 5;
  long status = 0;
  try {
    status = net::HttpClient(std::move(http)).post_json(url, body_json, kAnswerLimit, kSendLimit).status();
  } catch (const net::HttpError& e) {
    failure(e.what());
  }
  // Only a 2xx status counts as delivered.
  if (status < 200 || status >= 300) failure("the analytics service answered HTTP " + std::to_string(status));
}

}  // namespace tavro::analytics

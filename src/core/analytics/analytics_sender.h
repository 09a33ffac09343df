// Sends batches of usage events to the analytics service: {"api_key", "batch": [...]} posted to
// "<host>/batch/" over https (redirects included). The key and host are settings; without a key
// nothing is ever sent. The events are checked for shape and size first: only named events with
// flat property records of texts, numbers, booleans and nulls go out.
#pragma once

#include "base/http_limits.h"

#include "base/json/json_types.h"
#include "base/named_error.h"

#include <optional>
#include <string>

namespace tavro::analytics {

struct AnalyticsSettings {
  std::string key;   // empty: analytics are off
  std::string host;  // https base address of the ingest service
  std::optional<std::string> ca_bundle;
  base::HttpLimits http_limits;
};

// A batch that was refused or not delivered: "Failed to send analytics: <cause>".
using AnalyticsError = base::NamedError<struct AnalyticsErrorTag>;

inline constexpr std::size_t kMaxBatchEvents = 100;
inline constexpr std::size_t kMaxBatchBytes = 256 * 1024;

// TAVRO_ANALYTICS_KEY, TAVRO_ANALYTICS_HOST (default "https://analytics.tavro.app") and
// TAVRO_CA_BUNDLE, read now.
AnalyticsSettings analytics_settings_from_environment();

// Throws AnalyticsError.
void send_analytics_batch(const AnalyticsSettings& settings, const nlohmann::json& events);

}  // namespace tavro::analytics

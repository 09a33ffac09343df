// The analytics sender against the loopback HTTPS host: what it sends, and what it refuses to.
#include "core/analytics/analytics_sender.h"
#include "support/https_host.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tavro::analytics {
namespace {

using nlohmann::json;

// A valid baseline: it has a name, and its properties are a string, a boolean and a number with
// nothing nested. The refusal test copies it and breaks one thing per copy, so each error can only
// come from that change.
const json kEvent = {{"event", "queue.job_added"},
                     {"properties", {{"job_type", "upscaling"}, {"telemetry_opt_in", true}, {"queue_wait_ms", 5}}},
                     {"timestamp", "2026-12-14T20:00:00Z"}};

class AnalyticsSenderTest : public ::testing::Test {
 protected:
  // Builds a new value on each call, so a test may alter its copy freely. The host's own CA file
  // travels with its URL because the client has to verify that host's certificate.
  AnalyticsSettings settings() const { return {"phc_test_key", host.url(), host.ca_file().string(), {}}; }
  testing::HttpsHost host;
};

TEST_F(AnalyticsSenderTest, PostsTheBatchWithTheKeyToTheConfiguredHost) {
  send_analytics_batch(settings(), json::array({kEvent, kEvent}));
  const auto posts = host.posts();
  // Two events give one request, not two. The assertion stops the test here because the next lines
  // index the first post.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/batch/");
  EXPECT_EQ(posts[0].content_type, "application/json");
  const json body = json::parse(posts[0].body);
  EXPECT_EQ(body["api_key"], "phc_test_key");
  ASSERT_EQ(body["batch"].size(), 2u);
  EXPECT_EQ(body["batch"][0], kEvent);
}

TEST_F(AnalyticsSenderTest, AHostThatGoesSilentFailsTheSendAtTheStallLimit) {
  // The 20 s delay lies beyond both the 1 s stall limit and the 10 s bound below, so a throw
  // within that bound cannot have waited for the host's answer.
  host.set_rules(R"({"/batch/": {"delayMs": 20000}})");
  AnalyticsSettings s = settings();
  s.http_limits.stall = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(send_analytics_batch(s, json::array({kEvent})), std::runtime_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(AnalyticsSenderTest, RefusesWhatMustNotBeSentAndSendsNothing) {
  struct Case {
    const char* name;
    AnalyticsSettings settings;
    json events;
    const char* error;
  };
  json nested = kEvent;
  nested["properties"]["path"] = json{{"file", "/home/user/video.mp4"}};
  json unnamed = kEvent;
  unnamed.erase("event");
  // Each row departs from a valid send in one respect. The last holds kMaxBatchEvents + 1 copies,
  // one more than a batch may carry.
  const std::vector<Case> cases = {
      {"no key", {"", host.url(), host.ca_file().string(), {}}, json::array({kEvent}), "Failed to send analytics: no analytics key is configured"},
      {"plain http host", {"k", host.http_url(), host.ca_file().string(), {}}, json::array({kEvent}),
       "Failed to send analytics: the analytics host must be an https address"},
      {"not a list", settings(), kEvent, "Failed to send analytics: events must be a list"},
      {"nested property", settings(), json::array({nested}), "Failed to send analytics: property path is not a plain value"},
      {"unnamed event", settings(), json::array({unnamed}), "Failed to send analytics: every event needs a name"},
      {"too many", settings(), json(std::vector<json>(kMaxBatchEvents + 1, kEvent)), "Failed to send analytics: too many events in one batch"},
  };
  for (const auto& c : cases) {
    try {
      send_analytics_batch(c.settings, c.events);
      ADD_FAILURE() << c.name << ": sent";
    } catch (const std::runtime_error& e) {
      // The whole text must match, and an exception not derived from std::runtime_error escapes
      // the loop and fails the test.
      EXPECT_STREQ(e.what(), c.error) << c.name;
    }
  }
  // One check covers all rows because they share this fixture's host.
  EXPECT_TRUE(host.posts().empty());
}

TEST_F(AnalyticsSenderTest, ReportsAServiceRefusalAndARedirectToPlainHttp) {
  host.set_rules(R"({"/batch/": {"status": 503}})");
  EXPECT_THROW(send_analytics_batch(settings(), json::array({kEvent})), std::runtime_error);
  // The raw string is closed and reopened to splice in the host's plain http address. Status 307
  // keeps the method and body, so a client that followed it would post the batch again
  // unencrypted.
  host.set_rules(R"({"/batch/": {"redirect": ")" + host.http_url("/batch/") + R"(", "redirectStatus": 307}})");
  EXPECT_THROW(send_analytics_batch(settings(), json::array({kEvent})), std::runtime_error);
}

}  // namespace
}  // namespace tavro::analytics

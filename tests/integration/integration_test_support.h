// An integration service on a free port with a fake shell, fake job bodies and a token file in a
// folder of the test's own; and a JSON client over a real WebSocket.
#pragma once

#include "core/integration/integration_service.h"
#include "base/runtime/async_runtime.h"
#include "preview/ws_test_client.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <regex>

namespace tavro::testing {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using integration::JobContext;
using integration::JobResult;

// Job bodies whose behaviour the test gives: one function for every kind, with the kind's name.
class FakeJobBodies final : public integration::IntegrationJobBodies {
 public:
  using Body = std::function<JobResult(const std::string& kind, const std::string& input, JobContext& job)>;
  Body body = [](const std::string& kind, const std::string&, JobContext&) {
    return JobResult{kind + " complete", std::nullopt};
  };
  JobResult run_upscaling(const types::UpscalingRequest& r, JobContext& job) override {
    return body("upscaling", r.input_file, job);
  }
  JobResult run_interpolation(const types::CainTrtRequest& r, JobContext& job) override {
    return body("interpolation", r.input_file, job);
  }
  JobResult run_restoration(const types::RestorationRequest& r, JobContext& job) override {
    return body("restoration", r.input_file, job);
  }
};

// The service's host in the fake application, with the given job bodies and media probe (none: the
// service's "not available" answers).
inline integration::IntegrationHost host_of(const surface::AppHandle& app,
                                            std::shared_ptr<integration::IntegrationJobBodies> jobs = nullptr,
                                            std::function<integration::Value(const std::string&)> media_info = {}) {
  return integration::IntegrationHost{app.events, app.services.origins, app.services.runtime, std::move(jobs),
                                      std::move(media_info)};
}

// A latch the fake bodies wait on.
class Gate {
 public:
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A JSON client: requests with their replies, and the events pushed in between.
class RpcClient {
 public:
  int connect(unsigned short port, std::optional<std::string> origin = std::nullopt, std::size_t receive_buffer = 0) {
    return ws.connect(port, std::move(origin), receive_buffer);
  }
  void send(const Json& request) { ws.send_text(request.dump()); }
  // The reply to request `id`; events that come first are kept for next_event().
  std::optional<Json> reply(const std::string& id, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    for (;;) {
      auto m = ws.read(timeout);
      if (!m) return std::nullopt;
      last_text = m->data;
      Json j = Json::parse(m->data);
      if (j.contains("event")) {
        events.push_back(j);
        continue;
      }
      if (j.value("id", "") == id) return j;
      ADD_FAILURE() << "unexpected message " << m->data;
    }
  }
  std::optional<Json> call(const std::string& method, Json params = nullptr,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const std::string id = std::to_string(++next_id_);
    Json request{{"id", id}, {"method", method}};
    if (!params.is_null()) request["params"] = std::move(params);
    send(request);
    return reply(id, timeout);
  }
  // The next pushed event (of any job).
  std::optional<Json> next_event(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (!events.empty()) {
      Json e = events.front();
      events.erase(events.begin());
      return e;
    }
    auto m = ws.read(timeout);
    if (!m) return std::nullopt;
    last_text = m->data;
    return Json::parse(m->data);
  }
  // The next event named `name`, skipping others.
  std::optional<Json> event(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    for (;;) {
      auto e = next_event(timeout);
      if (!e) return std::nullopt;
      if ((*e)["event"] == name) return e;
    }
  }

  WsTestClient ws;
  std::vector<Json> events;
  std::string last_text;

 private:
  int next_id_ = 0;
};

inline bool is_uuid_v4(const std::string& s) {
  static const std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(s, re);
}

inline fs::path fresh_dir(const std::string& name) {
  static std::atomic<int> counter{0};
  fs::path p = fs::temp_directory_path() / ("tavro_integration_" + name + "_" + std::to_string(::getpid()) + "_" +
                                           std::to_string(counter++));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

struct IntegrationFixture : ::testing::Test {
  FakeApp& shell = keep_for_process(new FakeApp);
  EventRecorder& events = keep_for_process(new EventRecorder(shell.events));
  std::shared_ptr<FakeJobBodies> bodies = std::make_shared<FakeJobBodies>();
  // What the service's starts hand it: the fake bodies and a probe that finds nothing, unless a test
  // gives others before it starts the service.
  std::shared_ptr<integration::IntegrationJobBodies> jobs = bodies;
  std::function<integration::Value(const std::string&)> media_info = [](const std::string& path) -> Json {
    throw std::runtime_error("no media here: " + path);
  };
  integration::IntegrationHost host() { return host_of(shell.handle, jobs, media_info); }
  fs::path dir = fresh_dir("svc");
  std::unique_ptr<integration::IntegrationService> service;
  std::string token;
  // Gates the job bodies wait on live as long as the fixture: a job thread can still be inside
  // `wait` when the test body returns. They are all opened before the jobs are waited for, so a
  // failed check never leaves a job waiting.
  std::deque<Gate> gates;
  Gate& gate() { return gates.emplace_back(); }

  integration::IntegrationOptions options() {
    integration::IntegrationOptions o;
    o.port = 0;
    o.token_file = dir / "integration-token";
    o.has_nvidia_gpu = [] { return false; };
    return o;
  }
  void start(integration::IntegrationOptions o) {
    service = std::make_unique<integration::IntegrationService>(shell.fresh.runtime.io(), std::move(o));
    service->launch(host());
    token = service->token().value_or("");
  }
  void SetUp() override { start(options()); }
  void TearDown() override {
    for (Gate& g : gates) g.open();
    if (service) {
      EXPECT_TRUE(service->wait_for_jobs(std::chrono::seconds(20)));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  unsigned short port() { return service->status().port; }
  Json with_token(Json params = Json::object()) {
    params["authToken"] = token;
    return params;
  }
  // Connects a client and waits until the service has registered it.
  void connect(RpcClient& client, std::size_t receive_buffer = 0) {
    std::size_t before = service->status().connected_clients;
    ASSERT_EQ(client.connect(port(), std::nullopt, receive_buffer), 0);
    ASSERT_TRUE(eventually([&] { return service->status().connected_clients != before; }))
        << "the service never registered the client";
  }
};

}  // namespace tavro::testing

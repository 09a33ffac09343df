// A preview service on a free port with a fake shell whose events are recorded. The shell is
// never destroyed, so that late callbacks of a finished test cannot reach freed objects.
#pragma once

#include "commands/preview/preview_commands.h"
#include "core/preview/preview_service.h"
#include "base/runtime/async_runtime.h"
#include "preview/ws_test_client.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavro::testing {

// The path and query of the service's socket address: "/?token=...".
inline std::string preview_target(const preview::PreviewService& service) {
  const std::string url = service.ws_url();
  return url.substr(url.find("/?"));
}

struct PreviewFixture : ::testing::Test {
  FakeApp& shell = keep_for_process(new FakeApp);
  EventRecorder& events = keep_for_process(new EventRecorder(shell.events));
  std::unique_ptr<preview::PreviewService> service;

  void start(preview::PreviewServiceOptions options = {}) {
    options.port = 0;
    service = std::make_unique<preview::PreviewService>(shell.fresh.runtime.io(), options);
    service->init(preview::preview_host(shell.handle));
    ASSERT_NE(service->bound_port(), 0);
  }
  void SetUp() override { start(); }
  void TearDown() override {
    if (service) {
      EXPECT_TRUE(service->wait_for_readers(std::chrono::seconds(10)));
    }
  }
  unsigned short port() const { return service->bound_port(); }
  // The request target that carries the run's token, as the page's address gives it.
  std::string target() const { return preview_target(*service); }

  // Waits until `n` sockets are subscribed to the channel (their handshake has completed).
  bool wait_receivers(std::size_t n) {
    return eventually([&] { return service->channel()->receiver_count() == n; });
  }
};

// FF D8, `size - 4` filler bytes, FF D9.
inline std::string jpeg_of(std::size_t size, char fill = 'p') {
  return std::string("\xFF\xD8", 2) + std::string(size - 4, fill) + std::string("\xFF\xD9", 2);
}

// The frame number of a packet whose stream id is `id`.
inline std::uint64_t packet_frame_number(const std::string& packet, std::size_t id_len) {
  std::uint64_t n = 0;
  for (int i = 0; i < 8; ++i) n = (n << 8) | static_cast<unsigned char>(packet[2 + id_len + i]);
  return n;
}

}  // namespace tavro::testing

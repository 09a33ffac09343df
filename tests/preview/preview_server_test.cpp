/*
 * Runs a live preview service over loopback sockets and checks both what its clients receive and
 * which events reach the recorded shell. In the fixture tests a client connects with the token
 * target, wait_receivers confirms its subscription, and only then is a stream registered, so that
 * the start message cannot precede the client. Picture bytes enter through a pipe handed to the
 * frame reader, and the stream ends when the pipe's writing end closes. The fixture's teardown
 * waits for the readers, so a handed-over pipe has to reach its end within the test. Two tests
 * outside the fixture build their own service to set limits or a port.
 */
#include "net/loopback_listener.h"
#include "core/preview/pipeline_preview_adapter.h"
#include "platform/process/child.h"
#include "preview/preview_test_support.h"

#include <unistd.h>

namespace tavro::testing {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The started and ended events carry this same payload, so they are compared as JSON values and
// not as text.
Json stream_json(const std::string& id) { return Json{{"streamId", id}}; }

// Writes `bytes` into a pipe whose reading end goes to the service's frame reader.
class FakeFfmpegOutput {
 public:
  // Both ends belong to this object until take_reader moves one out. The writing end goes with the
  // object, so a test that returns early still gives the reader its end of input.
  FakeFfmpegOutput() : pipe_(process::make_pipe()) {}
  // Moves the descriptor out, so it can be taken once per object.
  process::UniqueFd take_reader() { return std::move(pipe_.read); }
  // A picture larger than the pipe's buffer goes in only as the reader drains it, and a call may
  // accept just a part, so the loop resumes at the first byte not yet taken.
  void write(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::write(pipe_.write.get(), bytes.data() + at, bytes.size() - at);
      // A fatal assertion returns from this helper only; the calling test goes on with the failure
      // recorded.
      ASSERT_GT(n, 0);
      at += static_cast<std::size_t>(n);
    }
  }
  // With the last writing end gone the reader sees end of file, which is how a finished FFmpeg
  // looks to it.
  void close() { pipe_.write.reset(); }

 private:
  process::Pipe pipe_;
};

using PreviewServer = PreviewFixture;

TEST_F(PreviewServer, RegistrationTellsTheInterfaceAndTheSockets) {
  // This line was logged by init during SetUp, before the test body began.
  EXPECT_TRUE(events.has("ffmpeg-log", "[tavro] Preview WS server listening on ws://127.0.0.1:" + std::to_string(port())));
  WsTestClient client;
  ASSERT_EQ(client.connect(port(), std::nullopt, 0, target()), 0);
  ASSERT_TRUE(wait_receivers(1));
  // A connected client alone makes no stream active.
  EXPECT_EQ(service->active_stream(), std::nullopt);

  service->register_stream(preview::preview_host(shell.handle), "job-1");
  EXPECT_EQ(service->active_stream(), "job-1");
  auto all = events.all();
  // Four is the listening line from start-up plus the three events of one registration; the check
  // also keeps `end() - 3` below inside the vector.
  ASSERT_GE(all.size(), 4u);
  std::vector<std::pair<std::string, Json>> last(all.end() - 3, all.end());
  EXPECT_EQ(last[0], std::make_pair(std::string("ffmpeg-log"), Json("[tavro] Registering preview stream: job-1")));
  EXPECT_EQ(last[1].first, "preview-stream-requested");
  // Comparing the dumped text pins the key order too, which ordered_json preserves.
  EXPECT_EQ(last[1].second.dump(), R"({"streamId":"job-1","wsUrl":"ws://127.0.0.1:)" + std::to_string(port()) + target() + "\"}");
  EXPECT_EQ(last[2], std::make_pair(std::string("preview-stream-started"), stream_json("job-1")));
  EXPECT_EQ(client.read_text(), R"({"streamId":"job-1","type":"stream-started"})");

  // A second registration takes over; ending the first leaves the second active.
  service->register_stream(preview::preview_host(shell.handle), "job-2");
  // job-1 is no longer the active stream here, yet its end is still announced to the shell and the
  // sockets.
  service->end_stream(preview::preview_host(shell.handle), "job-1");
  EXPECT_EQ(service->active_stream(), "job-2");
  EXPECT_TRUE(events.has("preview-stream-ended", stream_json("job-1")));
  // Messages arrive in the order of the calls: the start of job-2 was sent before the end of
  // job-1.
  EXPECT_EQ(client.read_text(), R"({"streamId":"job-2","type":"stream-started"})");
  EXPECT_EQ(client.read_text(), R"({"streamId":"job-1","type":"stream-ended"})");
  service->end_stream(preview::preview_host(shell.handle), "job-2");
  EXPECT_EQ(service->active_stream(), std::nullopt);
}

TEST_F(PreviewServer, FramesOfFfmpegOutputArriveAsNumberedPacketsUntilTheOutputEnds) {
  WsTestClient client;
  ASSERT_EQ(client.connect(port(), std::string("tavro://localhost"), 0, target()), 0);
  ASSERT_TRUE(wait_receivers(1));
  service->register_stream(preview::preview_host(shell.handle), "job-5");
  // The start message has to be consumed here, because the loop below takes any text message for
  // the stream's end.
  ASSERT_EQ(client.read_text(), R"({"streamId":"job-5","type":"stream-started"})");

  process::ChildCommand ffmpeg("ffmpeg");
  ffmpeg.args({"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-frames:v",
               "8", "-f", "mjpeg", "-q:v", "10", "-pix_fmt", "yuvj420p", "-"});
  ffmpeg.stdin_stream(process::Stdio::null()).stdout_stream(process::Stdio::piped());
  process::Child child = process::spawn(ffmpeg);
  // Only the output descriptor moves to the reader; the process stays with `child`, which is
  // waited for after the stream has ended.
  service->spawn_frame_reader(preview::preview_host(shell.handle), "job-5", child.take_stdout());

  // Packets arrive one by one while the client keeps up; the reader's counter starts at 1.
  std::vector<std::uint64_t> numbers;
  for (;;) {
    auto m = client.read();
    ASSERT_TRUE(m) << "no stream end";
    if (!m->binary) {
      EXPECT_EQ(m->data, R"({"streamId":"job-5","type":"stream-ended"})");
      break;
    }
    // A packet is a two-byte id length, the id, an eight-byte frame number, then the JPEG. For
    // "job-5" the number starts at 2 + 5 = 7 and the picture at 7 + 8 = 15. The explicit length 7
    // is needed because the literal begins with a zero byte.
    ASSERT_EQ(m->data.substr(0, 7), std::string("\x00\x05job-5", 7));
    numbers.push_back(packet_frame_number(m->data, 5));
    std::string jpeg = m->data.substr(15);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  }
  EXPECT_TRUE(child.wait().success());
  ASSERT_FALSE(numbers.empty());
  // A client that falls behind may miss frames in between, so only the last number is fixed:
  // FFmpeg was asked for eight. The strict increase below allows gaps but no repeats or
  // reordering.
  EXPECT_EQ(numbers.back(), 8u);
  for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]);
  EXPECT_TRUE(events.wait_for("preview-stream-ended", stream_json("job-5")));
  EXPECT_EQ(service->active_stream(), std::nullopt);
}

TEST_F(PreviewServer, SlowClientGetsTheNewestFrameWhileAFastOneGetsAll) {
  WsTestClient fast, slow;
  ASSERT_EQ(fast.connect(port(), std::nullopt, 0, target()), 0);
  ASSERT_EQ(slow.connect(port(), std::nullopt, 4096, target()), 0);
  ASSERT_TRUE(wait_receivers(2));
  service->register_stream(preview::preview_host(shell.handle), "s");
  // Only the fast client reads its start message; the slow one finds its own later, in the loop at
  // the end.
  ASSERT_TRUE(fast.read_text());

  FakeFfmpegOutput out;
  service->spawn_frame_reader(preview::preview_host(shell.handle), "s", out.take_reader());
  constexpr std::uint64_t kFrames = 60;
  // Sixty of these come to 15 MiB. The slow client's count can stay below kFrames only if its
  // connection cannot hold all of that unread.
  const std::string picture = jpeg_of(256 * 1024);
  for (std::uint64_t i = 1; i <= kFrames; ++i) {
    out.write(picture);
    // The next frame goes out only once the fast client has this one.
    auto m = fast.read();
    ASSERT_TRUE(m && m->binary);
    // The id "s" is one byte long, so the number starts at offset 3. Equality with i, not mere
    // growth, shows that the fast client skipped nothing.
    EXPECT_EQ(packet_frame_number(m->data, 1), i);
  }
  out.close();
  EXPECT_EQ(fast.read_text(), R"({"streamId":"s","type":"stream-ended"})");

  // The slow client, which read nothing meanwhile, still has its connection, skips frames, and
  // ends with the newest one and the stream's end.
  std::vector<std::uint64_t> numbers;
  for (;;) {
    auto m = slow.read();
    ASSERT_TRUE(m) << slow.error();
    if (!m->binary) {
      // The unread start message is text as well, so the wording decides whether the loop ends or
      // goes on.
      if (m->data.find("stream-ended") != std::string::npos) break;
      continue;
    }
    numbers.push_back(packet_frame_number(m->data, 1));
  }
  ASSERT_FALSE(numbers.empty());
  EXPECT_LT(numbers.size(), kFrames);
  EXPECT_EQ(numbers.back(), kFrames);
}

TEST_F(PreviewServer, PingsAreAnsweredAndClientMessagesIgnored) {
  WsTestClient client;
  ASSERT_EQ(client.connect(port(), std::nullopt, 0, target()), 0);
  ASSERT_TRUE(wait_receivers(1));
  client.send_text("hello");
  client.send_binary(std::string("\x01\x02", 2));
  client.ping("abc");
  // Nothing may come back as a message within 200 ms, so neither the text nor the binary message
  // is echoed. The pong is kept apart and shows up in pongs().
  EXPECT_FALSE(client.read(200ms));
  EXPECT_EQ(client.pongs(), std::vector<std::string>{"abc"});
  // The connection must have survived both messages, or this start would not arrive.
  service->register_stream(preview::preview_host(shell.handle), "after");
  EXPECT_EQ(client.read_text(), R"({"streamId":"after","type":"stream-started"})");
}

TEST_F(PreviewServer, ForeignOriginsAreRefusedAndTheAppsOwnAccepted) {
  struct Case {
    std::optional<std::string> origin;
    int status;
  };
  // Only this exact port is allowed, so the same host with port 9999 below is still refused.
  shell.fresh.origins.allow("http://127.0.0.1:4321");
  // A status of 0 means the handshake succeeded. A request with no origin passes, while the
  // literal text "null" does not.
  for (const Case& c : {Case{"https://evil.example", 403}, Case{"http://127.0.0.1:9999", 403}, Case{"null", 403},
                        Case{"tavro://localhost", 0}, Case{"http://127.0.0.1:4321", 0}, Case{std::nullopt, 0}}) {
    // Each case sends the right token on a new connection, so the origin alone decides the result.
    WsTestClient client;
    EXPECT_EQ(client.connect(port(), c.origin, 0, target()), c.status) << c.origin.value_or("(none)");
  }
}

TEST_F(PreviewServer, ConnectionsNeedTheRunsTokenFromThePageAddress) {
  const std::string url = service->ws_url();
  const std::string prefix = "ws://127.0.0.1:" + std::to_string(port()) + "/?token=";
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  const std::string token = url.substr(prefix.size());
  EXPECT_GE(token.size(), 32u);
  // Keeps the length and changes the last character only, so a comparison that stopped early would
  // let it through.
  std::string wrong = token;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  struct Case {
    std::string target;
    int status;
  };
  // The token must match as a whole: one character less or one more is refused, while another
  // parameter in front of it does no harm.
  for (const Case& c : {Case{"/", 401}, Case{"/?token=", 401}, Case{"/?token=" + wrong, 401},
                        Case{"/?token=" + token.substr(1), 401}, Case{"/?token=" + token + "x", 401},
                        Case{"/?a=1&token=" + token, 0}, Case{"/?token=" + token, 0}}) {
    WsTestClient client;
    EXPECT_EQ(client.connect(port(), std::string("tavro://localhost"), 0, c.target), c.status) << c.target;
  }
  // A second service (another run) has a token of its own.
  preview::PreviewServiceOptions options;
  options.port = 0;
  preview::PreviewService other(shell.fresh.runtime.io(), options);
  EXPECT_NE(preview_target(other), target());
}

TEST_F(PreviewServer, OversizedClientMessageEndsOnlyThatConnection) {
  WsTestClient big, other;
  ASSERT_EQ(big.connect(port(), std::nullopt, 0, target()), 0);
  ASSERT_EQ(other.connect(port(), std::nullopt, 0, target()), 0);
  // Both must be subscribed before the large message goes out, so that the second client is in
  // place when its neighbour is dropped.
  ASSERT_TRUE(wait_receivers(2));
  big.send_binary(std::string(128 * 1024, 'x'));
  // Waiting for the close first means the registration below happens after the connection has
  // ended.
  EXPECT_TRUE(big.wait_closed());
  service->register_stream(preview::preview_host(shell.handle), "still");
  EXPECT_EQ(other.read_text(), R"({"streamId":"still","type":"stream-started"})");
}

TEST(PreviewServerLimits, StalledHandshakeAndConnectionCapHoldUpNobody) {
  FakeApp& shell = keep_for_process(new FakeApp);
  preview::PreviewServiceOptions options;
  options.port = 0;
  // The silent connection and the first client fill both slots, which is what makes the second
  // client wait for the time limit.
  options.max_connections = 2;
  options.handshake_timeout = 300ms;
  preview::PreviewService service(shell.fresh.runtime.io(), options);
  service.init(preview::preview_host(shell.handle));

  // A connection that never sends its request holds a slot only until its time limit.
  RawTcpClient silent;
  ASSERT_TRUE(silent.connect(service.bound_port()));
  WsTestClient first;
  ASSERT_EQ(first.connect(service.bound_port(), std::nullopt, 0, preview_target(service)), 0);
  EXPECT_TRUE(silent.wait_closed_by_peer());  // the server closes it after 300 ms

  // The slot comes free once the server has seen the time limit pass.
  std::unique_ptr<WsTestClient> second;
  // The silent client may see the close before the server has released its slot, so a refused
  // attempt is dropped and made again with a new client. If the limit runs out, `second` stays
  // empty and the assertion below reports it.
  eventually([&] {
    second = std::make_unique<WsTestClient>();
    if (second->connect(service.bound_port(), std::nullopt, 0, preview_target(service)) == 0) return true;
    second.reset();
    return false;
  }, kEventuallyLimit, 10ms);
  ASSERT_TRUE(second);
  WsTestClient third;
  EXPECT_NE(third.connect(service.bound_port(), std::nullopt, 0, preview_target(service)), 0);  // over the cap: closed at once
  first.close();
  second->close();
}

TEST(PreviewServerBind, TakenPortIsReportedAndTheRegistryStillWorks) {
  FakeApp& shell = keep_for_process(new FakeApp);
  EventRecorder& events = keep_for_process(new EventRecorder(shell.events));
  // Holds the port to the end of the test, so the bind in init must fail.
  HeldPort taken;
  const unsigned short port = taken.port();
  preview::PreviewServiceOptions options;
  options.port = port;
  preview::PreviewService service(shell.fresh.runtime.io(), options);
  service.init(preview::preview_host(shell.handle));
  // Zero tells callers that nothing is listening; init itself reports the failure through the log
  // and goes on.
  EXPECT_EQ(service.bound_port(), 0);
  auto logs = events.named("ffmpeg-log");
  ASSERT_EQ(logs.size(), 1u);
  // Only the start is compared; the reason after the colon is left open.
  EXPECT_EQ(logs[0].get<std::string>().rfind("[tavro] Preview WS bind failed on " + std::to_string(port) + ": ", 0), 0u);
  service.register_stream(preview::preview_host(shell.handle), "job-9");
  EXPECT_EQ(service.active_stream(), "job-9");
  // With no bound port, the address still names the configured one.
  EXPECT_EQ(service.ws_url(), "ws://127.0.0.1:" + std::to_string(port) + preview_target(service));
}

TEST_F(PreviewServer, PipelineStreamsStartedInTheSameMillisecondGetTheirOwnIds) {
  preview::PipelinePreviewAdapter first(*service, preview::preview_host(shell.handle)), second(*service, preview::preview_host(shell.handle));
  first.register_stream("job-1000");
  second.register_stream("job-1000");
  // The name was taken, so the second stream received a suffix.
  EXPECT_EQ(service->active_stream(), "job-1000-2");
  FakeFfmpegOutput a, b;
  // Both adapters are given the same name, and each must map it to the id it received: closing `a`
  // ends job-1000 and closing `b` ends job-1000-2.
  first.attach_frames("job-1000", a.take_reader());
  second.attach_frames("job-1000", b.take_reader());
  a.close();
  EXPECT_TRUE(events.wait_for("preview-stream-ended", stream_json("job-1000")));
  EXPECT_EQ(service->active_stream(), "job-1000-2");
  b.close();
  EXPECT_TRUE(events.wait_for("preview-stream-ended", stream_json("job-1000-2")));
  EXPECT_EQ(service->active_stream(), std::nullopt);
  // Once ended, the id is free again.
  first.register_stream("job-1000");
  EXPECT_EQ(service->active_stream(), "job-1000");
  // No frames were attached this time, so the stream has no output whose end could close it and is
  // ended by hand.
  first.end_stream("job-1000");
  EXPECT_EQ(service->active_stream(), std::nullopt);
}

}  // namespace
}  // namespace tavro::testing

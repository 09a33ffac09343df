// The service over real WebSocket connections: lifecycle, the wire protocol, the token rule and the
// limits that keep one client from holding up the others.
#include "commands/integration/media_facts.h"
#include "integration/integration_test_support.h"
#include "platform/process/run_to_completion.h"

#include "core/integration/integration_error.h"

#include <fstream>
#include <thread>

namespace tavro::testing {
namespace {

using namespace std::chrono_literals;
using OJson = nlohmann::ordered_json;

OJson status_json(bool running, unsigned short port, std::size_t clients, bool token) {
  return integration::write_server_status({running, port, clients, true, token});
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(IntegrationLifecycle, StartTokenStatusAndStop) {
  FakeApp& shell = keep_for_process(new FakeApp);
  EventRecorder& events = keep_for_process(new EventRecorder(shell.events));
  auto dir = fresh_dir("lifecycle");
  integration::IntegrationOptions o;
  o.port = 0;
  o.token_file = dir / "integration-token";
  integration::IntegrationService service(shell.fresh.runtime.io(), o);

  EXPECT_EQ(integration::write_server_status(service.status()).dump(),
            R"({"running":false,"port":0,"connected_clients":0,"auth_required":true,"auth_token_available":false})");
  EXPECT_EQ(service.token(), std::nullopt);

  const auto port = service.launch(host_of(shell.handle));
  ASSERT_NE(port, 0);
  const std::string token = service.token().value_or("");
  EXPECT_TRUE(is_uuid_v4(token)) << token;
  EXPECT_EQ(read_file(dir / "integration-token"), token);
  EXPECT_EQ(events.named("integration-server-status"), std::vector<OJson>{status_json(true, port, 0, true)});

  // A second start keeps the token and tells nobody.
  EXPECT_EQ(service.launch(host_of(shell.handle)), port);
  EXPECT_EQ(service.token(), token);
  EXPECT_EQ(events.named("integration-server-status").size(), 1u);

  service.stop();
  EXPECT_EQ(service.token(), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "integration-token"));
  EXPECT_FALSE(service.status().running);
  service.stop();  // stopping again is harmless

  EXPECT_NE(service.launch(host_of(shell.handle)), 0);
  EXPECT_NE(service.token().value_or(token), token);
  service.stop();
  fs::remove_all(dir);
}

// The token file is written only for a service that listens; one left from an earlier run goes.
TEST(IntegrationLifecycle, TakenPortFailsTheStartAndKeepsTheToken) {
  FakeApp& shell = keep_for_process(new FakeApp);
  HeldPort taken;
  auto dir = fresh_dir("taken-port");
  std::ofstream(dir / "integration-token") << "stale";
  integration::IntegrationOptions o;
  o.port = taken.port();
  o.token_file = dir / "integration-token";
  integration::IntegrationService service(shell.fresh.runtime.io(), o);
  try {
    service.launch(host_of(shell.handle));
    FAIL() << "the start succeeded";
  } catch (const integration::IntegrationError& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to bind to 127.0.0.1:" + std::to_string(o.port) + ": Address already in use");
  }
  auto s = service.status();
  EXPECT_FALSE(s.running);
  EXPECT_TRUE(s.auth_token_available);
  EXPECT_FALSE(fs::exists(dir / "integration-token"));
  fs::remove_all(dir);
}

using IntegrationProtocol = IntegrationFixture;

TEST_F(IntegrationProtocol, CapabilitiesNeedNoTokenAndRepliesKeepTheirOrder) {
  RpcClient c;
  connect(c);
  EXPECT_TRUE(events.wait_for("integration-server-status", status_json(true, port(), 1, true)));

  c.send(Json{{"id", "1"}, {"method", "get_capabilities"}});
  ASSERT_TRUE(c.reply("1"));
  EXPECT_EQ(c.last_text,
            R"({"id":"1","result":{"auth":{"exempt_methods":["get_capabilities"],"param":"authToken","required":true},)"
            R"("backend":"dml","operations":["upscaling","interpolation","restoration"],"pipeline_support":true,"version":"1.0.0"}})");

  // Array form, then three requests back to back: replies in the same order.
  c.ws.send_text(R"(["7","get_capabilities"])");
  ASSERT_TRUE(c.reply("7"));
  c.ws.send_text(R"({"id":"a","method":"get_job_status","params":{"authToken":")" + token + R"(","job_id":"x"}})");
  c.ws.send_text(R"({"id":"b","method":"nope","params":{"authToken":")" + token + R"("}})");
  c.ws.send_text(R"({"id":"c","method":"get_capabilities"})");
  EXPECT_EQ((*c.reply("a"))["error"], "Job not found: x");
  EXPECT_EQ((*c.reply("b"))["error"], "Unknown method: nope");
  EXPECT_TRUE(c.reply("c"));

  // Unreadable requests: the empty id and the reader's text.
  c.ws.send_text("not json");
  auto bad = c.reply("");
  ASSERT_TRUE(bad);
  EXPECT_EQ(c.last_text, R"({"id":"","error":"Invalid JSON: expected ident at line 1 column 2"})");
  c.ws.send_text(R"({"id":5,"method":"get_capabilities"})");
  EXPECT_EQ((*c.reply(""))["error"].get<std::string>().rfind("Invalid JSON: invalid type: integer `5`", 0), 0u);

  // Binary frames get no answer; pings a pong with their payload.
  c.ws.send_binary("\x01\x02");
  c.ws.ping("pp");
  EXPECT_TRUE(c.call("get_capabilities"));
  EXPECT_EQ(c.ws.pongs(), std::vector<std::string>{"pp"});

  c.ws.close();
  EXPECT_TRUE(events.wait_for("integration-server-status", status_json(true, port(), 0, true)));
}

TEST_F(IntegrationProtocol, EveryOtherMethodNeedsTheExactToken) {
  RpcClient c;
  connect(c);
  std::string upper = token;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const Json& params : {Json(nullptr), Json::array({token}), Json::object(), Json{{"authToken", 12}},
                             Json{{"authToken", upper}}, Json{{"authToken", token + "x"}}, Json{{"authToken", ""}}}) {
    for (const char* method : {"submit_job", "get_job_status", "cancel_job", "get_media_info", "no_such_method"}) {
      Json request{{"id", "r"}, {"method", method}};
      if (!params.is_null()) request["params"] = params;
      c.send(request);
      auto r = c.reply("r");
      ASSERT_TRUE(r);
      EXPECT_EQ((*r)["error"], "Unauthorized: missing or invalid authToken") << method << " " << params.dump();
    }
  }
  EXPECT_EQ((*c.call("Submit_job", with_token()))["error"], "Unknown method: Submit_job");
  EXPECT_EQ((*c.call("submit_job", with_token()))["error"], "Missing 'type' parameter");
  EXPECT_EQ((*c.call("get_job_status", with_token({{"job_id", 3}})))["error"], "Missing job_id parameter");
  EXPECT_EQ((*c.call("cancel_job", with_token()))["error"], "Missing job_id parameter");
  EXPECT_EQ((*c.call("get_media_info", with_token()))["error"], "Missing file_path parameter");
  EXPECT_EQ((*c.call("get_media_info", with_token({{"file_path", "/x"}})))["error"], "no media here: /x");
}

TEST_F(IntegrationProtocol, StopKeepsConnectionsButRefusesTheirTokenAndANewStartMakesANewOne) {
  RpcClient c;
  connect(c);
  const std::string old = token;
  service->stop();
  EXPECT_EQ(service->status().connected_clients, 0u);
  EXPECT_TRUE(c.call("get_capabilities"));
  EXPECT_EQ((*c.call("get_job_status", with_token({{"job_id", "x"}})))["error"], "Unauthorized: missing or invalid authToken");

  service->launch(host());
  token = *service->token();
  EXPECT_NE(token, old);
  EXPECT_EQ((*c.call("get_job_status", Json{{"authToken", old}, {"job_id", "x"}}))["error"],
            "Unauthorized: missing or invalid authToken");
  EXPECT_EQ((*c.call("get_job_status", with_token({{"job_id", "x"}})))["error"], "Job not found: x");

  // Dropping the connection without a close frame unregisters it as well; the status tells the truth.
  RpcClient d;
  connect(d);
  EXPECT_TRUE(events.wait_for("integration-server-status", status_json(true, port(), 1, true)));
  d.ws.drop();
  EXPECT_TRUE(events.wait_for("integration-server-status", status_json(true, port(), 0, true)));
}

TEST_F(IntegrationProtocol, ForeignOriginsAreRefusedAtTheHandshake) {
  RpcClient evil, page, program;
  EXPECT_EQ(evil.connect(port(), std::string("https://evil.example")), 403);
  EXPECT_EQ(page.connect(port(), std::string("tavro://localhost")), 0);
  EXPECT_EQ(program.connect(port()), 0);
}

TEST_F(IntegrationProtocol, OversizedMessageEndsOnlyThatConnection) {
  RpcClient big, other;
  connect(big);
  connect(other);
  big.ws.send_text(std::string(2u << 20, ' '));
  EXPECT_TRUE(big.ws.wait_closed());
  EXPECT_TRUE(other.call("get_capabilities"));
}

TEST_F(IntegrationProtocol, MediaInfoAndTheGpuBackendComeFromTheRealProbes) {
  service.reset();
  auto o = options();
  media_info = [this](const std::string& path) { return integration::integration_media_info(shell.handle, path); };
  o.has_nvidia_gpu = [] { return true; };
  start(o);
  const fs::path clip = dir / "clip.mp4";
  process::ChildCommand ffmpeg("ffmpeg");
  ffmpeg.args({"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "libx264",
               "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip.string()});
  ASSERT_TRUE(process::run_to_completion(std::move(ffmpeg)).status.success());

  RpcClient c;
  connect(c);
  EXPECT_EQ((*c.call("get_capabilities"))["result"]["backend"], "tensorrt");
  auto info = c.call("get_media_info", with_token({{"file_path", clip.string()}}));
  ASSERT_TRUE(info && info->contains("result")) << info->dump();
  const Json& r = (*info)["result"];
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"audioCodec", "bitrate", "codec", "container", "duration", "fileSize",
                                            "frameRate", "raw", "resolution"}));
  EXPECT_EQ(r["raw"]["width"], 320);
  EXPECT_EQ(r["raw"]["height"], 240);
  EXPECT_NE(c.last_text.find(R"("raw":{"codec_name":"h264","duration_seconds":)"), std::string::npos) << c.last_text;

  auto missing = c.call("get_media_info", with_token({{"file_path", (dir / "missing.mp4").string()}}));
  ASSERT_TRUE(missing && missing->contains("error"));
  EXPECT_EQ((*missing)["error"], "ffprobe command failed");
}

TEST(IntegrationLimits, ConnectionCapAndHandshakeTimeLimit) {
  FakeApp& shell = keep_for_process(new FakeApp);
  integration::IntegrationOptions o;
  o.port = 0;
  o.max_connections = 1;
  o.handshake_timeout = 300ms;
  integration::IntegrationService service(shell.fresh.runtime.io(), o);
  const auto port = service.launch(host_of(shell.handle));

  // A connection that never completes its handshake is closed after the time limit, which frees its slot.
  RawTcpClient silent;
  ASSERT_TRUE(silent.connect(port));
  EXPECT_TRUE(silent.wait_closed_by_peer());

  std::unique_ptr<RpcClient> first;
  eventually([&] {
    first = std::make_unique<RpcClient>();
    if (first->connect(port) == 0) return true;
    first.reset();
    return false;
  }, kEventuallyLimit, 10ms);
  ASSERT_TRUE(first);
  RpcClient second;
  EXPECT_NE(second.connect(port), 0);
  EXPECT_TRUE(first->call("get_capabilities"));
  first->ws.close();
  service.stop();
}

// A client that neither sends nor reads (it never answers the service's pings) is closed after the
// idle time; one that keeps talking keeps its connection.
TEST(IntegrationLimits, IdleConnectionsAreClosed) {
  FakeApp& shell = keep_for_process(new FakeApp);
  integration::IntegrationOptions o;
  o.port = 0;
  // Long enough that a loaded machine's slow call never looks idle.
  o.idle_timeout = 1500ms;
  integration::IntegrationService service(shell.fresh.runtime.io(), o);
  const auto port = service.launch(host_of(shell.handle));

  RpcClient talking;
  ASSERT_EQ(talking.connect(port), 0);
  RawTcpClient silent;
  ASSERT_TRUE(silent.connect(port));
  ASSERT_TRUE(silent.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
  const auto started = std::chrono::steady_clock::now();
  // The talking client calls three times a second for twice the idle time.
  while (std::chrono::steady_clock::now() - started < 3000ms) {
    ASSERT_TRUE(talking.call("get_capabilities")) << "an active client lost its connection";
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_TRUE(silent.wait_closed_by_peer(10s)) << "the silent client kept its connection";
  EXPECT_TRUE(talking.call("get_capabilities"));
  talking.ws.close();
  service.stop();
}

}  // namespace
}  // namespace tavro::testing

namespace tavro::testing {
namespace {

using namespace std::chrono_literals;
using IntegrationAdmission = IntegrationFixture;

TEST_F(IntegrationAdmission, QuietClientsWithoutTheTokenCannotKeepOthersOut) {
  // As many quiet connections as the server has slots: some never send their upgrade request,
  // the others complete it and then say nothing.
  std::vector<std::unique_ptr<RawTcpClient>> silent;
  std::vector<std::unique_ptr<WsTestClient>> quiet;
  for (int i = 0; i < 16; ++i) {
    silent.push_back(std::make_unique<RawTcpClient>());
    EXPECT_TRUE(silent.back()->connect(port()));
    quiet.push_back(std::make_unique<WsTestClient>());
    quiet.back()->connect(port());  // may already be pushed out by the next ones
  }
  RpcClient c;
  ASSERT_EQ(c.connect(port()), 0);
  auto r = c.call("get_job_status", with_token({{"job_id", "x"}}));
  ASSERT_TRUE(r) << "a client with the token was kept out";
  EXPECT_EQ((*r)["error"], "Job not found: x");

  // Having shown the token, it is not pushed out by newcomers.
  std::vector<std::unique_ptr<RawTcpClient>> later;
  for (int i = 0; i < 8; ++i) {
    later.push_back(std::make_unique<RawTcpClient>());
    later.back()->connect(port());
  }
  r = c.call("get_job_status", with_token({{"job_id", "y"}}));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["error"], "Job not found: y");
  // Most quiet ones are gone already: only a few may wait at once.
  EXPECT_TRUE(silent.front()->wait_closed_by_peer(2s));
  EXPECT_TRUE(quiet.front()->wait_closed(2s));
}

TEST_F(IntegrationAdmission, ClientsThatNeverShowTheTokenAreClosedAfterTheTimeLimit) {
  auto o = options();
  o.auth_timeout = 300ms;
  start(o);
  RpcClient asking, working;
  connect(asking);
  connect(working);
  ASSERT_TRUE(asking.call("get_capabilities"));
  ASSERT_TRUE(working.call("get_job_status", with_token({{"job_id", "x"}})));
  EXPECT_TRUE(asking.ws.wait_closed(5s));
  std::this_thread::sleep_for(600ms);
  auto r = working.call("get_job_status", with_token({{"job_id", "z"}}));
  ASSERT_TRUE(r) << "a client that showed the token was closed";
  EXPECT_EQ((*r)["error"], "Job not found: z");
}

TEST_F(IntegrationAdmission, CapabilityProbeRunsOnceOnItsOwnThreadWhileCommandsGoOn) {
  auto o = options();
  auto release = std::make_shared<Gate>();
  auto runs = std::make_shared<std::atomic<int>>(0);
  o.has_nvidia_gpu = [release, runs] {
    ++*runs;
    release->wait(30s);
    return true;
  };
  o.capability_refresh = 1h;
  start(o);
  RpcClient worker;
  connect(worker);
  ASSERT_TRUE(worker.call("get_job_status", with_token({{"job_id", "a"}})));

  // More capability questions at once than the blocking pool has threads.
  std::vector<std::unique_ptr<RpcClient>> askers;
  for (int i = 0; i < 24; ++i) {
    askers.push_back(std::make_unique<RpcClient>());
    if (askers.back()->connect(port()) == 0) askers.back()->send(Json{{"id", "cap"}, {"method", "get_capabilities"}});
  }
  // The probe still runs; commands are answered all the same.
  auto r = worker.call("get_job_status", with_token({{"job_id", "b"}}));
  ASSERT_TRUE(r) << "a command waited behind the capability probes";
  EXPECT_EQ((*r)["error"], "Job not found: b");

  release->open();
  auto answer = askers.back()->reply("cap");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"]["backend"], "tensorrt");
  // Later questions take the kept answer. The newcomer pushes out the longest-waiting asker
  // without the token, so the count of clients need not change: its reply is what it waits for.
  RpcClient late;
  ASSERT_EQ(late.connect(port()), 0);
  auto again = late.call("get_capabilities");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["result"]["backend"], "tensorrt");
  EXPECT_EQ(runs->load(), 1);
}

}  // namespace
}  // namespace tavro::testing

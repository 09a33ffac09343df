/*
 * Runs the IPC client against fake peers listening on sockets in a temporary folder, and checks
 * both what the client reports and which frames reach the peer. The candidate sockets are handed
 * to the client explicitly, so a Discord running on the machine is not contacted. A peer has to
 * exist before connect(), and tests wait for a number of frames where the peer may lag behind the
 * client. Endpoint order and frame splitting are tested without a socket.
 */
#include "discord_rpc/fake_discord_peer.h"
#include "platform/discord_ipc/discord_ipc_client.h"
#include "platform/discord_ipc/discord_ipc_endpoint.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <thread>

namespace {

using namespace tavro;
using discord_ipc::ClientLimits;
using discord_ipc::DiscordIpcClient;
using discord_ipc::IpcError;
using discord_ipc::Opcode;
using tavro::testing::FakeDiscordPeer;
using namespace std::chrono_literals;

// The folder sits directly in /tmp because a Unix socket path has room for just about a hundred
// bytes.
struct IpcDir : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/tavro-ipc-XXXXXX";
    // mkdtemp fills in the X's in place, so it needs a writable array; the folder is open to its
    // owner alone.
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string socket(int n = 0) const { return (dir / ("discord-ipc-" + std::to_string(n))).string(); }
  std::vector<std::string> endpoints() const { return {socket(0), socket(1)}; }
};

// Returns the message of an IpcError, or an empty string if nothing was thrown. Other exceptions
// pass through and fail the test.
std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const IpcError& e) {
    return e.what();
  }
  return "";
}

// The cases set a lower-ranking variable beside the expected one where there is one, so that
// precedence is tested and not mere presence. "/var/t/" also shows that a trailing slash is not
// doubled.
TEST(DiscordIpcEndpoint, FirstSetFolderWinsInTheDocumentedOrder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string first;
  };
  const std::vector<Case> cases = {
      {{{"XDG_RUNTIME_DIR", "/run/user/7"}, {"TMPDIR", "/var/t"}}, "/run/user/7/discord-ipc-0"},
      {{{"TMPDIR", "/var/t/"}, {"TMP", "/x"}}, "/var/t/discord-ipc-0"},
      {{{"TMP", "/x"}, {"TEMP", "/y"}}, "/x/discord-ipc-0"},
      {{{"TEMP", "/y"}}, "/y/discord-ipc-0"},
      {{}, "/tmp/discord-ipc-0"},
  };
  for (const auto& c : cases) {
    // The lookup is passed in, so the process environment is neither read nor changed.
    auto list = discord_ipc::endpoint_candidates([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), c.first);
    // Swaps the last digit: "/x/discord-ipc-0" becomes "/x/discord-ipc-9", the tenth candidate in
    // the same folder.
    EXPECT_EQ(list[9], c.first.substr(0, c.first.size() - 1) + "9");
  }
}

TEST(DiscordIpcFrame, ReaderSplitsFramesAcrossChunksAndRefusesOversizedOnes) {
  std::string bytes = discord_ipc::encode_frame(Opcode::Handshake, R"({"v":1})") + discord_ipc::encode_frame(Opcode::Ping, "{}");
  // Two little-endian 32-bit numbers: opcode 0, then 7, the length of {"v":1}. The explicit count
  // of 8 is needed because the literal contains zero bytes.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\0\0\0\0\x07\0\0\0", 8));
  discord_ipc::FrameReader reader;
  // The worst split: 15 + 10 bytes arrive one at a time, and both frames must still come out whole
  // and in order.
  for (char c : bytes) reader.feed(&c, 1);
  auto a = reader.next();
  auto b = reader.next();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->op, Opcode::Handshake);
  EXPECT_EQ(a->body, R"({"v":1})");
  EXPECT_EQ(b->op, Opcode::Ping);
  EXPECT_FALSE(reader.next());

  discord_ipc::FrameReader huge;
  std::string header("\x01\0\0\0\0\0\x10\0", 8);  // a 1 MiB body
  // No body follows, so the refusal has to come from the announced length alone, before a megabyte
  // is awaited.
  huge.feed(header.data(), header.size());
  EXPECT_THROW(huge.next(), std::runtime_error);
}

TEST_F(IpcDir, HandshakeThenActivityFramesAsTheClientSpeaksThem) {
  FakeDiscordPeer peer(socket(1), FakeDiscordPeer::Mode::Normal);  // endpoint 0 is absent: the next one is tried
  DiscordIpcClient client("1234567890123456789", {}, endpoints());
  client.connect();
  client.set_activity({{"state", "s"}, {"details", "d"}});
  client.clear_activity();
  client.close();
  // Handshake, set, clear and close make four.
  ASSERT_TRUE(peer.wait_for_frames(4));
  auto frames = peer.frames();
  EXPECT_EQ(frames[0].op, Opcode::Handshake);
  // Compared as parsed JSON, so key order is free; the client id must stay a string.
  EXPECT_EQ(FakeDiscordPeer::body(frames[0]), (nlohmann::json{{"v", 1}, {"client_id", "1234567890123456789"}}));
  auto set = FakeDiscordPeer::body(frames[1]);
  EXPECT_EQ(set["cmd"], "SET_ACTIVITY");
  EXPECT_EQ(set["args"]["pid"], ::getpid());
  EXPECT_EQ(set["args"]["activity"]["details"], "d");
  // The length of a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(set["nonce"].get<std::string>().size(), 36u);
  auto clear = FakeDiscordPeer::body(frames[2]);
  EXPECT_EQ(clear["cmd"], "SET_ACTIVITY");
  // Clearing is the same command with the activity key absent, not null.
  EXPECT_FALSE(clear["args"].contains("activity"));
  EXPECT_EQ(frames[3].op, Opcode::Close);
}

// A listener that another user runs: a silent Python socket server started as "nobody".
struct ForeignListener {
  pid_t pid = -1;
  explicit ForeignListener(const std::string& path) {
    // The sleep bounds the server's life to a minute if the destructor does not run.
    const char* script = "import socket,sys,time\ns=socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[1])\ns.listen()\ntime.sleep(60)\n";
    pid = ::fork();
    if (pid == 0) {
      ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
              script, path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits up to 500 × 10 ms = 5 s for the socket file and then gives up silently, so the caller
    // must check that it exists.
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(10ms);
  }
  // setpriv and Python replace the child by exec under the same pid, so this signal hits the
  // server itself; waitpid then reaps it.
  ~ForeignListener() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST_F(IpcDir, OnlyASocketOfThisUserServedByThisUserIsSpokenTo) {
  // Endpoint 0 is a link to a live peer elsewhere; as root, endpoint 1 is a peer's socket file
  // handed to another user and endpoint 2 a file of this user behind which another user listens.
  FakeDiscordPeer linked((dir / "elsewhere").string(), FakeDiscordPeer::Mode::Normal);
  std::filesystem::create_symlink(linked.path(), socket(0));
  std::vector<std::string> list = {socket(0)};
  std::optional<FakeDiscordPeer> foreign_file;
  std::optional<ForeignListener> foreign_listener;
  // Giving files away and starting a process as another user needs root; otherwise just the link
  // is tested.
  if (::geteuid() == 0) {
    foreign_file.emplace(socket(1), FakeDiscordPeer::Mode::Normal);
    ASSERT_EQ(::chown(socket(1).c_str(), 65534, 65534), 0);
    // mkdtemp left the folder closed to others, and the foreign server must create its socket in
    // it.
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    foreign_listener.emplace(socket(2));
    ASSERT_TRUE(std::filesystem::exists(socket(2)));
    // The file now belongs to this user, so ownership of the file no longer gives the listener
    // away; the process behind it has to be checked.
    ASSERT_EQ(::chown(socket(2).c_str(), 0, 0), 0);
    list.push_back(socket(1));
    list.push_back(socket(2));
  }
  FakeDiscordPeer own(socket(3), FakeDiscordPeer::Mode::Normal);
  // Last in the list, so connect() must pass over the refused endpoints to get here.
  list.push_back(socket(3));
  // The foreign listener is silent and counts no connections. Had the client settled on it, the
  // short limit would turn that into a timeout, which the next check would show.
  DiscordIpcClient client("1", ClientLimits{1s, 1s}, list);
  EXPECT_EQ(failure_of([&] { client.connect(); }), "");
  EXPECT_EQ(own.connections(), 1);
  // The link must be refused before connecting, not after a handshake.
  EXPECT_EQ(linked.connections(), 0);
  if (foreign_file) EXPECT_EQ(foreign_file->connections(), 0);
}

TEST_F(IpcDir, PingDuringHandshakeIsAnsweredWithItsPayload) {
  FakeDiscordPeer peer(socket(0), FakeDiscordPeer::Mode::PingFirst);
  DiscordIpcClient client("1", {}, endpoints());
  client.connect();
  auto frames = peer.frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[1].op, Opcode::Pong);
  // The pong carries the ping's payload unchanged; frame 0 is the handshake.
  EXPECT_EQ(frames[1].body, R"({"n":1})");
}

TEST_F(IpcDir, FailuresNameTheirCause) {
  EXPECT_EQ(failure_of([&] { DiscordIpcClient("1", {}, endpoints()).connect(); }), "Couldn't connect to the Discord IPC socket");
  // Thrown by the constructor, before a socket is tried.
  EXPECT_EQ(failure_of([&] { DiscordIpcClient("12a", {}, endpoints()); }), "the application id \"12a\" is not a decimal number");
  {
    // The block ends this peer before the next one takes the same socket path.
    FakeDiscordPeer peer(socket(0), FakeDiscordPeer::Mode::Reject);
    EXPECT_EQ(failure_of([&] { DiscordIpcClient("1", {}, endpoints()).connect(); }),
              "Discord refused the handshake: Invalid Client ID (code 4000)");
  }
  {
    FakeDiscordPeer peer(socket(0), FakeDiscordPeer::Mode::Mute);
    EXPECT_EQ(failure_of([&] { DiscordIpcClient("1", ClientLimits{150ms, 150ms}, endpoints()).connect(); }),
              "Discord did not answer within 150 ms");
  }
}

TEST_F(IpcDir, WriteToAPeerThatLeftFailsWithTheOsError) {
  FakeDiscordPeer peer(socket(0), FakeDiscordPeer::Mode::DropAfterFirst);
  DiscordIpcClient client("1", {}, endpoints());
  client.connect();
  client.set_activity({{"state", "first"}});
  // Handshake and first activity have arrived; after that the peer leaves.
  ASSERT_TRUE(peer.wait_for_frames(2));
  std::string failure;
  // A write that beats the peer's close still succeeds, so it is repeated for up to 200 × 10 ms =
  // 2 s. Error 32 is EPIPE on Linux; a write that raised SIGPIPE would end the test process
  // instead.
  for (int i = 0; i < 200 && failure.empty(); ++i) {
    failure = failure_of([&] { client.set_activity({{"state", "again"}}); });
    if (failure.empty()) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(failure, "Broken pipe (os error 32)");
}

TEST_F(IpcDir, AbortEndsAHandshakeWaitAtOnce) {
  FakeDiscordPeer peer(socket(0), FakeDiscordPeer::Mode::Mute);
  // A limit far beyond the test's patience: only the abort can end the wait.
  DiscordIpcClient client("1", ClientLimits{std::chrono::minutes(10), 1s}, endpoints());
  // connect() blocks, so it runs on its own thread. The future is declared after the client and is
  // destroyed first, which waits for that thread while the client still exists.
  auto waiting = std::async(std::launch::async, [&] { return failure_of([&] { client.connect(); }); });
  // The handshake has been received, so the abort meets a client that waits for the answer.
  ASSERT_TRUE(peer.wait_for_frames(1));
  client.abort();
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), "the IPC connection was aborted");
  EXPECT_FALSE(client.connected());
}

}  // namespace

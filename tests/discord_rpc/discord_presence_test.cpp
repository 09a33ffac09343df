/*
 * Drives the presence object through connecting, setting an activity, disconnecting and leaving at
 * exit, against a fake Discord peer. Results are observed in three places: the returned value,
 * where nullopt means success and text an error; the log lines; and the frames the peer received.
 * The connection behaves like a slot: a successful connect fills it, a failed one leaves it empty,
 * and a broken peer does not free it until a disconnect. The session start is kept and dropped
 * along with it.
 */
#include "discord_rpc/presence_fixture.h"

#include <future>

namespace {

using namespace tavro;
using namespace std::chrono_literals;
using tavro::testing::FakeDiscordPeer;
using Presence = tavro::testing::PresenceFixture;
using Strings = std::vector<std::string>;

TEST_F(Presence, ConnectSendsTheInitialActivityAndASecondConnectKeepsEverything) {
  FakeDiscordPeer peer(socket(), FakeDiscordPeer::Mode::Normal);
  // The start time is taken inside the call, so it can only be bracketed by readings from before
  // and after.
  const auto before = discord_rpc::unix_seconds_now();
  EXPECT_EQ(presence->connect_blocking(), std::nullopt);
  const auto after = discord_rpc::unix_seconds_now();
  const auto start = presence->session_start();
  ASSERT_TRUE(start);
  EXPECT_GE(*start, before);
  EXPECT_LE(*start, after);
  Strings expected{"[DiscordRPC] Attempting connection with app ID 1000000000000000042",
                   "[DiscordRPC] Creating new IPC client...", "[DiscordRPC] Connecting to Discord IPC socket..."};
  // This line appears just when the variable is set, so the expected log follows the environment
  // of the test run.
  if (const char* tmp = std::getenv("TMPDIR")) expected.push_back(std::string("[DiscordRPC] TMPDIR = ") + tmp);
  expected.push_back("[DiscordRPC] Connected! Setting initial activity...");
  expected.push_back("[DiscordRPC] Successfully connected and activity set");
  EXPECT_EQ(log(), expected);
  ASSERT_TRUE(peer.wait_for_frames(2));
  auto initial = activities(peer).at(0);
  // The start time is copied from the received activity, so this compares everything except its
  // value.
  EXPECT_EQ(initial.dump(), nlohmann::json::parse(R"({"state":"AI Video Enhancement","details":"Idle","timestamps":{"start":)" +
                                                  initial["timestamps"]["start"].dump() +
                                                  R"(},"assets":{"large_image":"tavro_logo","large_text":"tavro"}})")
                                .dump());

  // Leaves just the second connect's lines for the comparison.
  clear_log();
  EXPECT_EQ(presence->connect_blocking(), std::nullopt);
  EXPECT_EQ(log(), (Strings{"[DiscordRPC] Attempting connection with app ID 1000000000000000042",
                            "[DiscordRPC] Already connected; skipping reconnect"}));
  // A reconnect that replaced the client would have restarted the clock and added a connection.
  EXPECT_EQ(presence->session_start(), start);
  EXPECT_EQ(peer.connections(), 1);
}

TEST_F(Presence, ActivitiesCarryTheConnectionsStartUntilANewConnection) {
  FakeDiscordPeer peer(socket(), FakeDiscordPeer::Mode::Normal);
  ASSERT_EQ(presence->connect_blocking(), std::nullopt);
  const auto first = *presence->session_start();
  EXPECT_EQ(presence->set_activity_blocking("Idle", "tavro — AI Video Enhancement"), std::nullopt);
  EXPECT_EQ(presence->set_activity_blocking(std::string(300, 'x'), "long lines pass unchanged"), std::nullopt);
  // Handshake, initial activity and the two set here. Index 0 of the activities is therefore the
  // initial one, and the checks begin at 1.
  ASSERT_TRUE(peer.wait_for_frames(4));
  auto acts = activities(peer);
  EXPECT_EQ(acts[1]["state"], "Idle");
  EXPECT_EQ(acts[1]["details"], "tavro — AI Video Enhancement");
  EXPECT_EQ(acts[2]["state"].get<std::string>().size(), 300u);
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(acts[i]["timestamps"]["start"], first);
  EXPECT_EQ(acts[1].size(), 4u) << "only state, details, timestamps and assets";

  presence->disconnect_blocking();
  EXPECT_EQ(presence->session_start(), std::nullopt);
  const auto before = discord_rpc::unix_seconds_now();
  ASSERT_EQ(presence->connect_blocking(), std::nullopt);
  // Compared with `before`, not with the first start: times are whole seconds, so both connections
  // may fall into the same one.
  EXPECT_GE(*presence->session_start(), before);
  EXPECT_LE(*presence->session_start(), discord_rpc::unix_seconds_now());
}

TEST_F(Presence, FailuresLeaveNothingStoredAndALaterConnectTriesAfresh) {
  // Setting an activity does not connect on its own.
  EXPECT_EQ(presence->set_activity_blocking("a", "b"), "Discord RPC not connected");
  EXPECT_EQ(presence->connect_blocking(), "Failed to connect to Discord IPC: Couldn't connect to the Discord IPC socket");
  EXPECT_EQ(log().back(), "[DiscordRPC] Failed to connect to Discord IPC: Couldn't connect to the Discord IPC socket");
  EXPECT_FALSE(presence->connected());
  {
    // Ends with the block, which frees the socket path for the next peer.
    FakeDiscordPeer peer(socket(), FakeDiscordPeer::Mode::Reject);
    EXPECT_EQ(presence->connect_blocking(), "Failed to connect to Discord IPC: Discord refused the handshake: Invalid Client ID (code 4000)");
    EXPECT_FALSE(presence->connected());
  }
  FakeDiscordPeer peer(socket(), FakeDiscordPeer::Mode::Normal);
  // Had a failed attempt left a client behind, this connect would be skipped and reach no peer.
  EXPECT_EQ(presence->connect_blocking(), std::nullopt);
  EXPECT_TRUE(presence->connected());
}

TEST_F(Presence, ADeadPeerKeepsTheSlotUntilDisconnect) {
  FakeDiscordPeer peer(socket(), FakeDiscordPeer::Mode::DropAfterFirst);
  ASSERT_EQ(presence->connect_blocking(), std::nullopt);
  ASSERT_TRUE(peer.wait_for_frames(2));
  std::optional<std::string> failure;
  // The peer's close may come after a write, which then still succeeds; the repeats allow about
  // two seconds for the failure to show.
  for (int i = 0; i < 200 && !failure; ++i) {
    failure = presence->set_activity_blocking("s", "d");
    if (!failure) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(failure, "Failed to set activity: Broken pipe (os error 32)");
  clear_log();
  // Reports success although the peer is gone: the slot is still taken, so nothing is tried.
  // Recovery needs the disconnect below.
  EXPECT_EQ(presence->connect_blocking(), std::nullopt);
  EXPECT_EQ(log().back(), "[DiscordRPC] Already connected; skipping reconnect");
  presence->disconnect_blocking();
  EXPECT_FALSE(presence->connected());
}

TEST_F(Presence, DisconnectWithNothingConnectedWritesBothLines) {
  // With an empty slot the call is still logged from start to end.
  presence->disconnect_blocking();
  EXPECT_EQ(log(), (Strings{"[DiscordRPC] Disconnecting...", "[DiscordRPC] Disconnected"}));
}

TEST_F(Presence, APoisonedClientLockFailsConnectAndSetAndDisconnectSkipsItsWork) {
  FakeDiscordPeer peer(socket(), FakeDiscordPeer::Mode::Normal);
  ASSERT_EQ(presence->connect_blocking(), std::nullopt);
  // Puts the lock into the state that a task failing inside it would leave, while a working
  // connection is stored.
  presence->client_lock().poison();
  clear_log();
  EXPECT_EQ(presence->connect_blocking(), "poisoned lock: another task failed inside");
  EXPECT_EQ(log().back(), "[DiscordRPC] Mutex poisoned: poisoned lock: another task failed inside");
  EXPECT_EQ(presence->set_activity_blocking("a", "b"), "poisoned lock: another task failed inside");
  // Returns nothing to check, so its skipped work shows in what the peer does not receive.
  presence->disconnect_blocking();
  // Both frames, the handshake and the initial activity, date from before the poisoning.
  ASSERT_TRUE(peer.wait_for_frames(2));
  std::this_thread::sleep_for(100ms);  // room for frames that must not come
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(peer.frames().size(), 2u) << "no clearing request, no close";
}

// A Discord that accepts the connection and never answers: the exit-time disconnect ends the
// connect that waits on it instead of waiting out the handshake limit.
TEST_F(Presence, ExitDoesNotWaitForAPeerThatNeverAnswers) {
  // A ten-minute handshake limit, so that a timeout cannot be what ends the wait.
  make_presence({std::chrono::minutes(10), 1s});
  FakeDiscordPeer peer(socket(), FakeDiscordPeer::Mode::Mute);
  std::promise<std::optional<std::string>> outcome;
  // A posted task is a pair: the work, and a callback that is told why the work was dropped.
  presence->post({[&] { outcome.set_value(presence->connect_blocking()); }, [&](const std::string&) {}});
  std::atomic<bool> dropped{false};
  // Waits behind the blocked connect. Exit must drop it and say so, not run it; the flag is atomic
  // because the callback may come from another thread.
  presence->post({[] {}, [&](const std::string& why) { dropped = why == "task was cancelled"; }});
  // Makes sure that exit meets a connect already waiting for its answer.
  ASSERT_TRUE(peer.wait_for_frames(1));
  const auto t0 = std::chrono::steady_clock::now();
  presence->disconnect_for_exit();
  // Generous: far below the ten-minute handshake limit, far above any real exit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  // The promise keeps its value, so the future may be taken after the result was set.
  auto result = outcome.get_future();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  // The interrupted connect still returns to its caller, with the abort as the cause.
  EXPECT_EQ(result.get(), "Failed to connect to Discord IPC: the IPC connection was aborted");
  EXPECT_TRUE(dropped);
  EXPECT_EQ(log().back(), "[DiscordRPC] Disconnected");
}

// Exit with a live connection must say goodbye as a normal disconnect does: after the handshake
// and initial activity come a request without an activity and a close frame.
TEST_F(Presence, ExitDisconnectClearsAndClosesAConnectedPresence) {
  FakeDiscordPeer peer(socket(), FakeDiscordPeer::Mode::Normal);
  ASSERT_EQ(presence->connect_blocking(), std::nullopt);
  presence->disconnect_for_exit();
  ASSERT_TRUE(peer.wait_for_frames(4));
  auto frames = peer.frames();
  EXPECT_FALSE(FakeDiscordPeer::body(frames[2])["args"].contains("activity"));
  EXPECT_EQ(frames[3].op, discord_ipc::Opcode::Close);
  EXPECT_EQ(presence->session_start(), std::nullopt);
}

}  // namespace

/*
 * Drives the Discord RPC commands through the command table and checks both their answers and the
 * frames a fake peer records. SetUp() registers the handlers and gives the fake application a
 * presence that uses the fixture's socket path. send() runs a handler and returns a future, which
 * get() waits on for a bounded time. A test that wants a working connection must first create a
 * peer on socket(); without one, connecting fails.
 */
#include "commands/discord_rpc/register_discord_commands.h"
#include "discord_rpc/presence_fixture.h"
#include "support/fake_app.h"

#include <future>

namespace {

using namespace tavro;
using namespace std::chrono_literals;
using tavro::testing::FakeDiscordPeer;

struct PresenceCommands : tavro::testing::PresenceFixture {
  surface::CommandTable table;
  tavro::testing::FakeApp fake;
  void SetUp() override {
    PresenceFixture::SetUp();
    discord_rpc::register_discord_commands(table);
    // The application's presence talks to this fixture's peer, on the application's runtime.
    auto options = presence_options({});
    // presence_options() starts threads on the fixture's own runtime, so this callback is replaced
    // to run them on the application's.
    options.start_thread = [this](std::string name, std::function<void()> body) {
      fake.fresh.runtime.start_thread(std::move(name), std::move(body));
    };
    fake.fresh.presence.emplace(std::move(options));
  }
  // Sends the call as the page does, without waiting for its answer.
  std::future<tavro::testing::Outcome> send(const std::string& name, nlohmann::json payload = nlohmann::json::object()) {
    auto resolver = std::make_shared<tavro::testing::CapturingResolver>();
    auto answer = resolver->outcome();
    surface::CommandCall call{name, std::move(payload), std::nullopt, std::nullopt, resolver};
    // The name must be one the registration put in the table, since the lookup result is used
    // directly.
    table.find(name)->handler(call, fake.handle);
    return answer;
  }
  static tavro::testing::Outcome get(std::future<tavro::testing::Outcome>& f) {
    // A command that is never answered becomes a failed outcome here instead of hanging the test
    // run.
    if (f.wait_for(20s) != std::future_status::ready) return {false, "no answer", {}};
    return f.get();
  }
};

TEST_F(PresenceCommands, CallsSentBackToBackReachDiscordInTheirOrder) {
  FakeDiscordPeer peer(socket(), FakeDiscordPeer::Mode::Normal);
  std::vector<std::future<tavro::testing::Outcome>> answers;
  answers.push_back(send("discord_rpc_connect"));
  // Nothing waits between the sends, so the order seen by the peer depends on the commands being
  // queued in call order.
  for (int i = 0; i < 20; ++i)
    answers.push_back(send("discord_rpc_set_activity", {{"state", "s" + std::to_string(i)}, {"details", "d"}}));
  answers.push_back(send("discord_rpc_disconnect"));
  for (auto& a : answers) {
    auto o = get(a);
    EXPECT_TRUE(o.ok) << o.value.dump();
    EXPECT_TRUE(o.value.is_null());
  }
  // The 24 frames are one handshake, 22 activity requests and one close.
  ASSERT_TRUE(peer.wait_for_frames(24));
  auto frames = peer.frames();
  EXPECT_EQ(frames.front().op, discord_ipc::Opcode::Handshake);
  auto acts = activities(peer);
  // The 22 are the idle activity, the 20 sent above and the final null one. The idle one takes
  // index 0, so request i is found at i + 1.
  ASSERT_EQ(acts.size(), 22u);
  EXPECT_EQ(acts[0]["details"], "Idle");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(acts[i + 1]["state"], "s" + std::to_string(i));
  EXPECT_TRUE(acts.back().is_null()) << "the clearing request";
  EXPECT_EQ(frames.back().op, discord_ipc::Opcode::Close);
}

TEST_F(PresenceCommands, AnswersCarryTheBodiesTexts) {
  struct Case {
    std::string name;
    nlohmann::json payload;
    bool ok;
    nlohmann::json value;
  };
  // No peer listens in this test. The bad-argument cases still report the argument and not the
  // missing connection, which shows that arguments are checked first. Disconnecting while not
  // connected counts as success.
  const std::vector<Case> cases = {
      {"discord_rpc_set_activity", {{"state", "s"}, {"details", "d"}}, false, "Discord RPC not connected"},
      {"discord_rpc_set_activity", {{"state", "s"}}, false,
       "invalid args `details` for command `discord_rpc_set_activity`: command discord_rpc_set_activity missing required key details"},
      {"discord_rpc_set_activity", {{"state", 3}, {"details", "d"}}, false,
       "invalid args `state` for command `discord_rpc_set_activity`: invalid type: integer `3`, expected a string"},
      {"discord_rpc_connect", nlohmann::json::object(), false,
       "Failed to connect to Discord IPC: Couldn't connect to the Discord IPC socket"},
      {"discord_rpc_disconnect", nlohmann::json::object(), true, nullptr},
  };
  for (const auto& c : cases) {
    auto f = send(c.name, c.payload);
    auto o = get(f);
    EXPECT_EQ(o.ok, c.ok) << c.name << " " << c.payload.dump();
    EXPECT_EQ(o.value, c.value) << c.name << " " << c.payload.dump();
  }
}

TEST_F(PresenceCommands, CallsAfterTheExitAreAnsweredAsCancelled) {
  // After this the presence takes no more work, yet a later call must still get an answer, or the
  // page would wait for ever.
  fake.fresh.presence->disconnect_for_exit();
  auto f = send("discord_rpc_connect");
  auto o = get(f);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.value, "Discord RPC task panicked: task was cancelled");
}

}  // namespace

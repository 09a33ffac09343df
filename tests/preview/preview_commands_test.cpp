// The preview commands over the application's service, on a free port.
#include "commands/preview/preview_commands.h"
#include "core/preview/preview_service.h"
#include "preview/preview_test_support.h"
#include "preview/ws_test_client.h"
#include "support/fake_app.h"
#include "support/recording_resolver.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavro::testing {
namespace {

using Json = nlohmann::ordered_json;

unsigned short free_port() {
  return free_loopback_port();
}

// Runs a command as the table would: finds the entry by name, calls its handler and returns what
// the resolver recorded. The result carries ok and value, so refusals can be checked like
// successes.
RecordingResolver::Answer call(surface::CommandTable& table, const surface::AppHandle& app, const std::string& name,
                               Json payload = Json::object()) {
  std::shared_ptr<RecordingResolver> resolver;
  surface::CommandCall c = make_call(name, std::move(payload), &resolver);
  const surface::CommandEntry* entry = table.find(name);
  EXPECT_TRUE(entry) << name;
  // The answer is read straight after the handler returns, which works only for a command that
  // answers synchronously.
  EXPECT_EQ(entry->mode, surface::CommandMode::Sync);
  entry->handler(c, app);
  auto answer = resolver->answer();
  EXPECT_TRUE(answer) << name << " answered nothing";
  // A missing answer becomes a failed one, so the test reports it and goes on instead of reading
  // an empty optional.
  return answer.value_or(RecordingResolver::Answer{false, "no answer"});
}

TEST(PreviewCommands, ActiveStreamInitAndUnregister) {
  const unsigned short port = free_port();
  FakeApp& shell = keep_for_process(new FakeApp);
  auto& service = shell.fresh.preview.emplace(shell.fresh.runtime.io(), preview::PreviewServiceOptions{port});
  EventRecorder& events = keep_for_process(new EventRecorder(shell.events));
  surface::CommandTable table;
  preview::register_preview_commands(table);

  auto active = call(table, shell.handle, "get_active_preview_stream");
  EXPECT_TRUE(active.ok);
  // With no stream registered the command succeeds with null; it is not an error.
  EXPECT_EQ(active.value, Json(nullptr));

  preview::start_preview_server_on_setup(shell.handle);
  // The server was already started by the setup call above. Initialising again still succeeds, and
  // the exact list below shows that the listening line was logged just once.
  auto init = call(table, shell.handle, "init_preview_server");
  EXPECT_TRUE(init.ok);
  EXPECT_EQ(init.value, Json(nullptr));
  EXPECT_EQ(events.named("ffmpeg-log"),
            std::vector<Json>{"[tavro] Preview WS server listening on ws://127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(preview::preview_ws_url(shell.handle), "ws://127.0.0.1:" + std::to_string(port) + preview_target(service));
  WsTestClient client;
  // The client connects with the same target that preview_ws_url() puts behind the port.
  EXPECT_EQ(client.connect(port, std::nullopt, 0, preview_target(service)), 0);

  service.register_stream(preview::preview_host(shell.handle), "job-42");
  EXPECT_EQ(call(table, shell.handle, "get_active_preview_stream").value, Json("job-42"));

  // Without streamId the call is refused by the argument check, and job-42 stays registered for
  // the next step.
  auto missing = call(table, shell.handle, "unregister_preview_stream");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value.get<std::string>().rfind("invalid args `streamId` for command `unregister_preview_stream`", 0), 0u)
      << missing.value;

  auto ended = call(table, shell.handle, "unregister_preview_stream", Json{{"streamId", "job-42"}});
  EXPECT_TRUE(ended.ok);
  EXPECT_EQ(ended.value, Json(nullptr));
  EXPECT_TRUE(events.has("preview-stream-ended", Json{{"streamId", "job-42"}}));
  // Ending the stream clears the active one, so the answer is null again as at the start.
  EXPECT_EQ(call(table, shell.handle, "get_active_preview_stream").value, Json(nullptr));
  client.close();
}

}  // namespace
}  // namespace tavro::testing

// The four commands over the application's service, on a free port
// and with its data folder in the test's own folder.
#include "commands/integration/integration_commands.h"
#include "commands/jobs/system_job_environment.h"
#include "integration/integration_test_support.h"
#include "support/recording_resolver.h"

#include <fstream>

namespace tavro::testing {
namespace {

using OJson = nlohmann::ordered_json;

// Takes the integration server through status, token, start and stop by way of the command table,
// as one sequence in which each step relies on the state left by the last. The port and the data
// folder are fixed before the service is built. A client then uses the token from the file to
// reach the running server. The last part starts it again through the setup path while the port is
// held.
TEST(IntegrationCommands, StartStatusTokenAndStop) {
  const unsigned short port = free_loopback_port();
  auto dir = fresh_dir("commands");
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  FakeApp& shell = keep_for_process(new FakeApp);
  auto& service = shell.fresh.integration.emplace(shell.fresh.runtime.io(), integration::system_integration_options(port));
  surface::CommandTable table;
  integration::register_integration_commands(table, jobs::system_job_environment);

  auto status = shell.call(table, "get_integration_server_status");
  EXPECT_EQ(status.text, R"({"running":false,"port":)" + std::to_string(port) +
                                     R"(,"connected_clients":0,"auth_required":true,"auth_token_available":false})");
  auto no_token = shell.call(table, "get_integration_server_auth_token");
  // A refused command reports its text in value, with ok false.
  EXPECT_FALSE(no_token.ok);
  EXPECT_EQ(no_token.value, "Integration server token unavailable. Start the server first.");

  auto started = shell.call(table, "start_integration_server");
  EXPECT_TRUE(started.ok);
  EXPECT_EQ(started.value, nlohmann::json(port));
  auto token = shell.call(table, "get_integration_server_auth_token");
  ASSERT_TRUE(token.ok);
  EXPECT_TRUE(is_uuid_v4(token.value.get<std::string>()));
  std::ifstream in(dir / "com.tavro.app" / "integration-token");
  std::string from_file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole file equals the token, so not even a final newline is written.
  EXPECT_EQ(from_file, token.value.get<std::string>());
  EXPECT_EQ(shell.call(table, "get_integration_server_status").value["running"], true);

  RpcClient client;
  ASSERT_EQ(client.connect(port), 0);
  auto r = client.call("get_job_status", Json{{"authToken", from_file}, {"job_id", "j"}});
  ASSERT_TRUE(r);
  // An error about the job, not about the token, shows that the token read from the file was
  // accepted. No such job has to exist.
  EXPECT_EQ((*r)["error"], "Job not found: j");

  auto stopped = shell.call(table, "stop_integration_server");
  EXPECT_TRUE(stopped.ok);
  EXPECT_EQ(stopped.value, nlohmann::json(nullptr));
  EXPECT_FALSE(shell.call(table, "get_integration_server_auth_token").ok);
  // Stopping withdraws the token from the command and removes its file.
  EXPECT_FALSE(fs::exists(dir / "com.tavro.app" / "integration-token"));
  client.ws.close();

  // At setup a start that cannot bind is only logged; the token made for it stays available.
  HeldPort taken(port);
  integration::start_integration_server_on_setup(shell.handle, jobs::system_job_environment);  // returns at once, whatever happens
  // The start goes on in the background, so its effect is polled for up to 500 times 5 ms, or 2.5
  // seconds. Running out of time does not fail here; the check on the token below reports it.
  for (int i = 0; i < 500 && !service.status().auth_token_available; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // If the port were not really held, the start could succeed and the checks below would prove
  // nothing.
  ASSERT_TRUE(taken.listening());
  auto s = service.status();
  EXPECT_FALSE(s.running);
  EXPECT_TRUE(s.auth_token_available);
  service.stop();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavro::testing

// The cloud commands through the command table: argument records, the launcher's run with its
// events and log lines, and the kill answers.
#include "commands/cloud/register_cloud_commands.h"
#include "core/cloud_launcher/modal_launches.h"
#include "core/cloud_launcher/modal_python.h"
#include "launcher_support.h"
#include "support/eventually.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

using namespace tavro;
using namespace tavro::cloudtest;
using Json = nlohmann::json;

namespace {

// Holds one event as the sink received it. The payload is plain Json, so tests can compare it
// directly with numbers and strings.
struct Event {
  std::string name;
  Json payload;
};

// Each test gets its own scratch folder, command table, app and log. The interpreter lies under
// data and the launcher script under res/cloud, and the commands reach both through the hooks.
// Events can arrive while a run is on another thread, so the list is touched only under the mutex.
class CloudCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    put_script(runtime_python_under(tmp.path / "data"), fake_python("ok"));
    cloud::CloudCommandHooks hooks;
    hooks.log = [this]() -> std::ostream& { return log; };
    // Both folders point into the scratch folder, so neither an installed runtime nor an installed
    // launcher script can affect the result.
    hooks.python_search = [this] {
      cloud_launcher::ModalPythonSearch s;
      s.folders.local_data_dir = tmp.path / "data";
      s.folders.resource_dir = tmp.path / "res";
      return s;
    };
    cloud::register_cloud_commands(table, hooks);
    // The sink receives ordered_json, which is a different type from Json, so the payload goes
    // through its text form to convert it.
    app.events.set_sink([this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mutex);
      events.push_back({name, Json::parse(payload.dump())});
    });
  }
  // Ends runs that are still active while the log, the event list and the mutex exist, since the
  // hooks and the sink capture this fixture.
  void TearDown() override { launches.end_all(); }

  // Replaces the launcher script with a shell body. A test calls this before it starts a run.
  void launcher(const std::string& body) { put_script(tmp.path / "res" / "cloud" / "call_modal_function.py", body); }
  tavro::testing::Outcome call(const std::string& name, Json payload = Json::object()) { return app.call(table, name, std::move(payload)); }
  // The configuration holds spaces, double quotes and an apostrophe, so any quoting or splitting
  // on its way to the launcher would change the text that comes back.
  Json run_args(const std::string& script, const std::string& token) {
    return {{"scriptName", script}, {"configJson", R"({"userId": "u 1", "quote": "it's"})"}, {"jobId", "job-7"}, {"grantToken", token}};
  }
  // Returns a copy, so a caller can loop over it while a run is still adding events.
  std::vector<Event> seen() {
    std::lock_guard lock(mutex);
    return events;
  }

  ScratchFolder tmp{"cloud-commands"};
  std::ostringstream log;
  std::mutex mutex;
  std::vector<Event> events;
  surface::CommandTable table;
  tavro::testing::FakeApp app;
  // Refers into app, so it must stay declared after app: members are initialised in declaration
  // order.
  cloud_launcher::ModalLaunches& launches = *app.fresh.cloud;
};

TEST_F(CloudCommands, AreRegisteredOnTheBlockingPool) {
  for (const char* name : {"r2_stream_put_presigned", "r2_stream_get_presigned", "hash_file_sha256", "run_modal_cloud", "kill_modal_cloud"}) {
    const surface::CommandEntry* entry = table.find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->mode, surface::CommandMode::AsyncBlocking) << name;
  }
  auto missing = call("r2_stream_get_presigned", {{"params", {{"download_url", "https://h/x"}}}});
  EXPECT_FALSE(missing.ok);
  // Only the start of the text is compared: rfind with position 0 matches at the front or nowhere.
  // The rest of the message may vary.
  EXPECT_EQ(missing.value.get<std::string>().rfind("invalid args `params` for command `r2_stream_get_presigned`: ", 0), 0u);
  auto hashed = call("hash_file_sha256", {{"localPath", (tmp.path / "nothing").string()}});
  EXPECT_EQ(hashed.value, "Local file does not exist: " + (tmp.path / "nothing").string());
  auto refused = call("r2_stream_put_presigned", {{"params", {{"upload_url", "http://h/x?sig=secret-signature"}, {"local_path", (tmp.path / "x").string()}}}});
  // The query part is cut from the address in the refusal, so the signature does not reach the
  // caller's error text.
  EXPECT_EQ(refused.value, "URL scheme must be https: http://h/x");
}

TEST_F(CloudCommands, ARunForwardsLinesInOrderAndAnswersTheExitCode) {
  // The body reports what it was given: the name as the first argument, the configuration on
  // standard input, the job as the third argument and the token in the environment. It then prints
  // a line ending in CR LF, a line that is not valid UTF-8, a last line without a newline and one
  // line on stderr.
  launcher(
      "printf 'script=%s\\n' \"$1\"\nprintf 'config=%s\\n' \"$(cat)\"\nprintf 'job=%s\\n' \"$3\"\n"
      "printf 'token=[%s]\\n' \"${TAVRO_CLOUD_GRANT_TOKEN-unset}\"\n"
      "printf 'progress 1\\r\\n'\nprintf 'bad \\377\\376\\n'\nprintf 'progress 2'\nprintf 'warning\\n' >&2\nexit 3\n");
  auto out = call("run_modal_cloud", run_args(" RIFE.PY", "  grant-secret "));
  ASSERT_TRUE(out.ok) << out.value;
  // A launcher that exits with a non-zero code is still a successful command, and the code is its
  // value.
  EXPECT_EQ(out.value, 3);

  const auto all = seen();
  // Stops the test here if events are lacking, because front and back need a non-empty list.
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all.front().name, "modal-started");
  EXPECT_GT(all.front().payload.get<int>(), 0);
  EXPECT_EQ(all.back().name, "modal-close");
  EXPECT_EQ(all.back().payload, 3);
  // The two streams are collected apart, since the order between stdout and stderr is not fixed.
  // Within one stream the order is checked.
  std::vector<std::string> stdout_lines, stderr_lines;
  for (const auto& e : all) {
    if (e.name == "modal-stdout") stdout_lines.push_back(e.payload.get<std::string>());
    if (e.name == "modal-stderr") stderr_lines.push_back(e.payload.get<std::string>());
  }
  // Seven lines were printed and six are expected: the one with invalid bytes is dropped whole.
  // The name arrives normalised, the token keeps its outer spaces, the carriage return is gone and
  // the unterminated last line is still delivered.
  EXPECT_EQ(stdout_lines, (std::vector<std::string>{"script=rife.py", R"(config={"userId": "u 1", "quote": "it's"})", "job=job-7",
                                                    "token=[  grant-secret ]", "progress 1", "progress 2"}));
  EXPECT_EQ(stderr_lines, std::vector<std::string>{"warning"});
  EXPECT_EQ(launches.active_pid(), 0);

  // The log shows the name as given and neither the configuration nor the token.
  const std::string text = log.str();
  EXPECT_NE(text.find("[Cloud] Using bundled Python with Modal SDK: "), std::string::npos) << text;
  // The two spaces before RIFE.PY are the separator and the name's own leading space.
  EXPECT_NE(text.find("[Cloud] Spawning: " + runtime_python_under(tmp.path / "data").string() + " " +
                      (tmp.path / "res" / "cloud" / "call_modal_function.py").string() + "  RIFE.PY <config> job-7\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[Cloud] Modal process exited with code 3\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("grant-secret"), std::string::npos);
  EXPECT_EQ(text.find("userId"), std::string::npos);
}

TEST_F(CloudCommands, ABlankGrantTokenLeavesTheVariableUnset) {
  // The shell form with a single dash prints "unset" only when the variable is absent. An empty
  // value would print token=[].
  launcher("printf 'token=[%s]\\n' \"${TAVRO_CLOUD_GRANT_TOKEN-unset}\"\n");
  ::setenv("TAVRO_CLOUD_GRANT_TOKEN", "inherited", 1);
  // The parent's variable is set during the call, so the launcher must not inherit it either. It
  // is removed before the first assertion, which could leave the test early.
  auto out = call("run_modal_cloud", run_args("rife.py", " \t "));
  ::unsetenv("TAVRO_CLOUD_GRANT_TOKEN");
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value, 0);
  bool found = false;
  for (const auto& e : seen())
    if (e.name == "modal-stdout") found = e.payload == "token=[unset]";
  EXPECT_TRUE(found);
}

TEST_F(CloudCommands, RefusedLaunchesStartNothing) {
  launcher("exit 0\n");
  EXPECT_EQ(call("run_modal_cloud", run_args("x/rife.py", "t")).value, "script_name must not contain path separators");
  EXPECT_EQ(call("run_modal_cloud", run_args("rife", "t")).value, "script_name is not allowlisted: rife");
  // The launcher script is still in place here, so the refusal comes from the interpreter's probe
  // alone.
  put_script(runtime_python_under(tmp.path / "data"), fake_python("", 1));
  EXPECT_EQ(call("run_modal_cloud", run_args("rife.py", "t")).value,
            "Bundled Python does not have Modal SDK installed (" + runtime_python_under(tmp.path / "data").string() +
                "). Install dependencies to include the 'modal' package.");
  // The interpreter works again, which leaves the removed launcher script as the only reason to
  // refuse.
  put_script(runtime_python_under(tmp.path / "data"), fake_python("ok"));
  fs::remove(tmp.path / "res" / "cloud" / "call_modal_function.py");
  EXPECT_EQ(call("run_modal_cloud", run_args("rife.py", "t")).value,
            "Could not find call_modal_function.py. Ensure the cloud scripts are bundled with the application.");
  auto partial = call("run_modal_cloud", {{"scriptName", "rife.py"}});
  EXPECT_FALSE(partial.ok);
  // Not even modal-started was sent by the five refused calls.
  EXPECT_TRUE(seen().empty());
}

TEST_F(CloudCommands, KillAnswersAsResultsAndEndsTheRun) {
  auto idle = call("kill_modal_cloud");
  ASSERT_TRUE(idle.ok);
  // Having nothing to kill is an ordinary answer, not a command failure.
  EXPECT_EQ(idle.value, "No active Modal process");

  launcher("echo running\nsleep 300\n");
  // The run command returns only when the launcher has ended, so it needs its own thread while
  // this one sends the kill.
  auto run = std::async(std::launch::async, [&] { return call("run_modal_cloud", run_args("esrgan.py", "t")); });
  // The first stdout line proves that the launcher is running, so the kill cannot come too early
  // and find nothing.
  ASSERT_TRUE(tavro::testing::eventually([&] {
    for (const auto& e : seen())
      if (e.name == "modal-stdout") return true;
    return false;
  }));
  // Read before the kill, because the value goes back to 0 once a run is over.
  const pid_t pid = launches.active_pid();
  auto killed = call("kill_modal_cloud");
  ASSERT_TRUE(killed.ok);
  EXPECT_EQ(killed.value, "Killed Modal process PID " + std::to_string(pid));
  // Twenty seconds is far below the launcher's sleep of 300, so a finished run means that the kill
  // ended it.
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto outcome = run.get();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(seen().back().name, "modal-close");
  // The exit value of a killed run is not fixed here. The close event and the command's answer
  // only have to agree.
  EXPECT_EQ(seen().back().payload, outcome.value);
  EXPECT_EQ(call("kill_modal_cloud").value, "No active Modal process");
}

}  // namespace

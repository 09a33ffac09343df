// The launcher's runs directly: a start that fails, the kill of a whole tree, overlapping runs
// and the exit path.
#include "core/cloud_launcher/launch_error.h"
#include "core/cloud_launcher/modal_launches.h"
#include "launcher_support.h"
#include "platform/process/process_tree.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

using namespace tavro;
using namespace tavro::cloud;
using namespace tavro::cloudtest;

namespace {

bool process_alive(pid_t pid) {
  auto info = process::read_process_info(pid);
  return info && info->state != 'Z';
}

pid_t read_pid(const fs::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

class ModalRuns : public ::testing::Test {
 protected:
  ModalRunInputs inputs(const std::string& launcher_body) {
    ModalRunInputs in;
    in.python = put_script(tmp.path / "python", fake_python("ok"));
    in.launcher = put_script(tmp.path / ("launcher-" + std::to_string(++count) + ".py"), launcher_body);
    in.script_name = "rife.py";
    in.config_json = "{}";
    in.job_id = "job";
    return in;
  }
  ScratchFolder tmp{"modal-runs"};
  ModalLaunches launches;
  std::ostringstream log;
  int count = 0;
};

TEST_F(ModalRuns, AnInterpreterThatCannotStartSendsNothing) {
  ModalRunInputs vanished = inputs("exit 0\n");
  vanished.python = tmp.path / "vanished-python";
  // A configuration longer than one argument may be: the system's refusal, at the start.
  ModalRunInputs oversized = inputs("exit 0\n");
  oversized.config_json = std::string(512 * 1024, 'x');
  for (const ModalRunInputs& in : {vanished, oversized}) {
    bool started = false;
    ModalRunEvents events;
    events.started = [&](pid_t) { started = true; };
    try {
      launches.run(in, events, log);
      FAIL() << "the run started";
    } catch (const CloudLaunchError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Failed to spawn Modal process: ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(started);
    EXPECT_EQ(launches.active_pid(), 0);
  }
}

TEST_F(ModalRuns, KillEndsTheLauncherWithEverythingItStarted) {
  const fs::path child_pid = tmp.path / "child.pid";
  // The launcher starts a helper in a session of its own (out of its process group) and waits.
  ModalRunInputs in = inputs("echo started\nsetsid sleep 300 & echo $! > " + child_pid.string() + "\nsleep 300\n");
  std::vector<std::string> lines;
  std::mutex mutex;
  std::optional<int> closed;
  ModalRunEvents events;
  events.stdout_line = [&](const std::string& l) {
    std::lock_guard lock(mutex);
    lines.push_back(l);
  };
  events.closed = [&](int code) { closed = code; };
  auto run = std::async(std::launch::async, [&] { return launches.run(in, events, log); });
  ASSERT_TRUE(tavro::testing::eventually([&] { return launches.active_pid() != 0 && read_pid(child_pid) != 0; }));
  const pid_t launcher = launches.active_pid();
  const pid_t helper = read_pid(child_pid);

  EXPECT_EQ(launches.kill(log), "Killed Modal process PID " + std::to_string(launcher));
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(run.get(), 128 + 9);
  EXPECT_EQ(closed, 137);
  EXPECT_EQ(lines, std::vector<std::string>{"started"});
  EXPECT_EQ(launches.active_pid(), 0);
  EXPECT_TRUE(tavro::testing::eventually([&] { return !process_alive(helper); }));
  EXPECT_EQ(launches.kill(log), kNoActiveModalText);
  EXPECT_NE(log.str().find("[Cloud] Killing Modal process PID " + std::to_string(launcher) + "\n"), std::string::npos);
}

TEST_F(ModalRuns, TheFirstRunToEndClearsTheRecordAndTheExitPathEndsTheOther) {
  const fs::path go = tmp.path / "go";
  ModalRunInputs first = inputs("while [ ! -e " + go.string() + " ]; do sleep 0.02; done\nexit 0\n");
  ModalRunInputs second = inputs("sleep 300\n");
  auto a = std::async(std::launch::async, [&] { return launches.run(first, {}, log); });
  ASSERT_TRUE(tavro::testing::eventually([&] { return launches.active_pid() != 0; }));
  const pid_t first_pid = launches.active_pid();
  auto b = std::async(std::launch::async, [&] { return launches.run(second, {}, log); });
  ASSERT_TRUE(tavro::testing::eventually([&] { return launches.active_pid() != first_pid && launches.active_pid() != 0; }));
  const pid_t second_pid = launches.active_pid();
  std::ofstream(go) << "";
  EXPECT_EQ(a.get(), 0);
  EXPECT_EQ(launches.kill(log), kNoActiveModalText);
  EXPECT_TRUE(process_alive(second_pid));
  launches.end_all();
  ASSERT_EQ(b.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(b.get(), 137);
}

}  // namespace

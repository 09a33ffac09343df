// The launcher's runs directly: a start that fails, the configuration on the launcher's input, the
// kill of a whole tree, overlapping runs and the exit path.
#include "core/cloud_launcher/launch_error.h"
#include "core/cloud_launcher/modal_launches.h"
#include "launcher_support.h"
#include "platform/process/process_tree.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

using namespace tavro;
using namespace tavro::cloud_launcher;
using namespace tavro::cloudtest;

namespace {

// Shell scripts play the interpreter and the launcher, and the fixture's one ModalLaunches runs
// them. A run blocks until its launcher ends, so tests that need to look at a live launcher start
// it with std::async and poll active_pid() and the files the scripts write. A file named go
// signals the other way: a script loops until the test creates it. Exit codes come back through
// the future.
bool process_alive(pid_t pid) {
  auto info = process::read_process_info(pid);
  // A zombie has already ended and only waits to be reaped, so it counts as dead here.
  return info && info->state != 'Z';
}

// Gives 0 while the file is missing or still empty. The shell creates the file before echo fills
// it, so callers poll until the value is not 0.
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
    // The counter gives each launcher its own file, so a second call in one test does not
    // overwrite a script that a running shell is still reading.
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
  bool started = false;
  ModalRunEvents events;
  events.started = [&](pid_t) { started = true; };
  try {
    launches.run(vanished, events, log);
    FAIL() << "the run started";
  } catch (const CloudLaunchError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to spawn Modal process: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(started);
  EXPECT_EQ(launches.active_pid(), 0);
}

TEST_F(ModalRuns, TheConfigurationReachesTheLauncherOnItsInputAndNeverOnItsCommandLine) {
  const fs::path received = tmp.path / "received.json";
  const fs::path go = tmp.path / "go";
  // Larger than a pipe holds and than one argument may be.
  const std::string config = R"({"userId": "user-secret-42", "pad": ")" + std::string(300 * 1024, 'p') + "\"}";
  // The order matters: the arguments are written first, then cat drains the input until it is
  // closed, then the loop holds the process so that its command line can still be read.
  ModalRunInputs reading = inputs("printf '%s|%s|%s' \"$1\" \"$2\" \"$3\" > " + (tmp.path / "args").string() + "\ncat > " +
                                  received.string() + "\nwhile [ ! -e " + go.string() + " ]; do sleep 0.02; done\nexit 0\n");
  reading.config_json = config;
  auto run = std::async(std::launch::async, [&] { return launches.run(reading, {}, log); });
  ASSERT_TRUE(tavro::testing::eventually([&] { return launches.active_pid() != 0 && fs::exists(received) && fs::file_size(received) == config.size(); }));
  std::ifstream cmdline("/proc/" + std::to_string(launches.active_pid()) + "/cmdline", std::ios::binary);
  const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  // Finding the script name first proves that the right, non-empty command line was read; without
  // it the absence checked next would mean nothing.
  EXPECT_NE(args.find("rife.py"), std::string::npos) << args;
  EXPECT_EQ(args.find("user-secret-42"), std::string::npos) << "the configuration is readable in /proc";
  std::ofstream(go) << "";
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(run.get(), 0);
  std::ifstream in(received, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), config);
  std::ifstream arg_file(tmp.path / "args");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(arg_file)), std::istreambuf_iterator<char>()), "rife.py|-|job");

  // A launcher that never reads its input does not hold the run.
  ModalRunInputs ignoring = inputs("exit 4\n");
  // The same oversized text cannot fit in the pipe, so this covers a launcher that exits with
  // input still unsent. Its own code, 4, has to come back, not a write error.
  ignoring.config_json = config;
  auto quick = std::async(std::launch::async, [&] { return launches.run(ignoring, {}, log); });
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(quick.get(), 4);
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
  // A non-zero helper pid means the helper exists, so the kill below really has a tree to end.
  ASSERT_TRUE(tavro::testing::eventually([&] { return launches.active_pid() != 0 && read_pid(child_pid) != 0; }));
  const pid_t launcher = launches.active_pid();
  const pid_t helper = read_pid(child_pid);

  EXPECT_EQ(launches.kill(log), "Killed Modal process PID " + std::to_string(launcher));
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // 128 plus signal 9 (SIGKILL) gives 137, the shell's convention; the closed event carries the
  // same number.
  EXPECT_EQ(run.get(), 128 + 9);
  EXPECT_EQ(closed, 137);
  EXPECT_EQ(lines, std::vector<std::string>{"started"});
  EXPECT_EQ(launches.active_pid(), 0);
  // Polled because the helper sits in another session and may vanish slightly later than the
  // launcher.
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
  // Taken before the second run starts, because active_pid() then moves on to the newer launcher.
  const pid_t first_pid = launches.active_pid();
  auto b = std::async(std::launch::async, [&] { return launches.run(second, {}, log); });
  ASSERT_TRUE(tavro::testing::eventually([&] { return launches.active_pid() != first_pid && launches.active_pid() != 0; }));
  const pid_t second_pid = launches.active_pid();
  std::ofstream(go) << "";
  EXPECT_EQ(a.get(), 0);
  // The first run's end cleared the record although the second launcher still runs, so kill finds
  // nothing to do.
  EXPECT_EQ(launches.kill(log), kNoActiveModalText);
  EXPECT_TRUE(process_alive(second_pid));
  // Reaches the second launcher even though active_pid() no longer names it; its run then returns
  // 137.
  launches.end_all();
  ASSERT_EQ(b.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(b.get(), 137);
}

}  // namespace

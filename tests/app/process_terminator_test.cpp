// Stopping this application's children: real processes named like the inference programs.
#include "app/process_terminator.h"
#include "base/runtime/log_facility.h"
#include "platform/process/child.h"
#include "platform/process/process_tree.h"
#include "support/fresh_services.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tavro::app {
namespace {

namespace fs = std::filesystem;

class ProcessTerminator : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavro-kill-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Copies of sleep under the names the stop path looks for.
    for (const char* name : {"ffmpeg", "trtexec", "FFMPEG", "ffprobe"}) fs::copy_file("/bin/sleep", dir_ / name);
  }
  void TearDown() override {
    if (foreign_ > 0) ::kill(foreign_, SIGKILL);
    fs::remove_all(dir_);
  }

  // Starts a copy of sleep under `name` and waits (up to 10 s) until its exec has given it that name.
  process::Child start(const char* name) {
    auto child = process::spawn(process::ChildCommand((dir_ / name).string()).arg("30"));
    wait_named(child.pid(), name);
    return child;
  }

  static void wait_named(pid_t pid, const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      auto info = process::read_process_info(pid);
      if (info && info->name == name) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "process " << pid << " never took the name " << name;
  }

  // An "ffmpeg" whose parent chain does not lead back here (double fork, new session).
  pid_t start_foreign() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t first = fork();
    if (first == 0) {
      setsid();
      pid_t second = fork();
      if (second == 0) {
        std::string path = (dir_ / "ffmpeg").string();
        execl(path.c_str(), "ffmpeg", "30", nullptr);
        _exit(127);
      }
      (void)!write(fds[1], &second, sizeof second);
      _exit(0);
    }
    pid_t grandchild = -1;
    EXPECT_EQ(read(fds[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    waitpid(first, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    foreign_ = grandchild;
    wait_named(grandchild, "ffmpeg");
    return grandchild;
  }

  fs::path dir_;
  pid_t foreign_ = -1;
  ::tavro::testing::FreshServices fresh_;
};

TEST_F(ProcessTerminator, KillsOwnChildrenAndLeavesOthersAlone) {
  auto ffmpeg = start("ffmpeg");
  auto trtexec = start("trtexec");
  auto any_program = start("FFMPEG");  // started here, so ended whatever its name
  pid_t foreign = start_foreign();
  // An ffprobe that this process runs without spawn() (so only its name marks it).
  pid_t ffprobe = ::fork();
  if (ffprobe == 0) {
    const std::string path = (dir_ / "ffprobe").string();
    execl(path.c_str(), "ffprobe", "30", nullptr);
    _exit(127);
  }
  wait_named(ffprobe, "ffprobe");

  install_log_facility(dir_ / "logs");
  std::string summary = kill_app_owned_processes(fresh_.services);
  std::stringstream log;
  log << std::ifstream(dir_ / "logs" / "tavro.log").rdbuf();
  const std::string logged = log.str();

  EXPECT_EQ(summary.rfind("Killed 4 app-owned process(es) (skipped ", 0), 0u) << summary;
  EXPECT_NE(logged.find("[Process] Killed ffmpeg process (PID: " + std::to_string(ffmpeg.pid()) + ")"), std::string::npos) << logged;
  EXPECT_NE(logged.find("[Process] Killed ffprobe process (PID: " + std::to_string(ffprobe) + ")"), std::string::npos) << logged;
  EXPECT_TRUE(ffmpeg.wait().signal.has_value());
  EXPECT_TRUE(trtexec.wait().signal.has_value());
  EXPECT_TRUE(any_program.wait().signal.has_value());
  int status = 0;
  ASSERT_EQ(::waitpid(ffprobe, &status, 0), ffprobe);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(::kill(foreign, 0), 0) << "a process of another program keeps running";
}

TEST_F(ProcessTerminator, NothingToKillSaysSo) {
  // Other programs' processes with these names may run on the machine: they only count as skipped.
  std::string summary = kill_app_owned_processes(fresh_.services);
  EXPECT_EQ(summary.rfind("No app-owned inference processes found to kill (skipped ", 0), 0u) << summary;
  EXPECT_NE(summary.find(" non-child match(es)); cleared 0 preview session(s), "), std::string::npos) << summary;
  EXPECT_TRUE(is_inference_process_name("python3"));
  EXPECT_TRUE(is_inference_process_name("python.exe"));
  EXPECT_FALSE(is_inference_process_name("python3.11x"));
  EXPECT_TRUE(is_inference_process_name("ffprobe"));
  EXPECT_FALSE(is_inference_process_name("FFMPEG")) << "names compare case-sensitively";
}

}  // namespace
}  // namespace tavro::app

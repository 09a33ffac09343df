// The test transport's process from the outside: its threads' signal masks, how the termination
// signals end it, a log file that is a named pipe, and the leftovers of earlier runs.
#include <gtest/gtest.h>
#include "support/eventually.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One tavro process in the test transport with a private home; stdout and stderr are collected.
class RunningApp {
 public:
  RunningApp(const fs::path& home, const std::vector<std::string>& extra_env = {}) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env{"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                 "XDG_CONFIG_HOME=" + (home / "config").string(),
                                 "XDG_CACHE_HOME=" + (home / "cache").string(), "TMPDIR=" + (home / "tmp").string(),
                                 "TAVRO_SHELL=http", "PATH=" + std::string(std::getenv("PATH"))};
    fs::create_directories(home / "tmp");
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::chdir(home.c_str());
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(TAVRO_BIN), nullptr};
      ::execve(TAVRO_BIN, argv, envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~RunningApp() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }

  // Reads the streams until stdout holds `text` or the time is up.
  bool wait_for_output(const std::string& text, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (out_text_.find(text) == std::string::npos) {
      if (Clock::now() >= end || !pump(100)) return out_text_.find(text) != std::string::npos;
    }
    return true;
  }
  // Waits for the process to end; its wait status, or nothing when it still runs after `limit`.
  std::optional<int> wait_exit(std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        while (pump(0)) {
        }
        return status;
      }
      pump(50);
    }
    return std::nullopt;
  }

 private:
  // One round of reading; false when both streams reached their end.
  bool pump(int timeout_ms) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) <= 0) return true;
    bool open = false;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) {
        open = true;
        continue;
      }
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) (i == 0 ? out_text_ : err_text_).append(buf, static_cast<std::size_t>(n)), open = true;
    }
    return open;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool reaped_ = false;
  std::string out_text_, err_text_;
};

class RunningAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("tavro-running-app-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }
  fs::path cache() const { return home_ / "data" / "com.tavro.app" / ".tavro" / "cache"; }
  fs::path home_;
};

std::string status_line(pid_t pid, pid_t tid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

std::string task_file(pid_t pid, pid_t tid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/" + name);
  std::string text;
  std::getline(in, text);
  return text;
}

// SIGTERM, SIGINT, SIGHUP and SIGQUIT reach the exit path; no thread lets the default action end
// the process.
TEST_F(RunningAppTest, TerminationSignalsTakeTheExitPath) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    RunningApp app(home_);
    ASSERT_TRUE(app.wait_for_output("TAVRO_SHELL_READY", std::chrono::seconds(60))) << app.out() << app.err();
    // Every thread blocks the four signals, except one that waits for them in sigtimedwait().
    unsigned long long all = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) all |= 1ull << (s - 1);
    int waiting = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(app.pid()) + "/task")) {
      const pid_t tid = std::stoi(task.path().filename().string());
      const unsigned long long blocked = std::stoull(status_line(app.pid(), tid, "SigBlk"), nullptr, 16);
      if ((blocked & all) == all) continue;
      // The waiting thread shows in sigtimedwait only while it sleeps there; on a busy machine it may
      // be caught between two of its timed waits.
      if (tavro::testing::eventually([&] { return task_file(app.pid(), tid, "wchan").find("sigtimedwait") != std::string::npos; },
                              std::chrono::seconds(5))) {
        ++waiting;
        continue;
      }
      ADD_FAILURE() << "thread " << tid << " (" << task_file(app.pid(), tid, "comm")
                    << ") leaves a termination signal unblocked: SigBlk " << std::hex << blocked;
    }
    EXPECT_LE(waiting, 1);
    ::kill(app.pid(), sig);
    auto status = app.wait_exit(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n" << app.err();
    EXPECT_NE(app.out().find("Exit requested"), std::string::npos) << app.out();
  }
}

// A named pipe where the log file belongs is refused; start-up goes on and logs to stderr.
TEST_F(RunningAppTest, ALogFileThatIsANamedPipeIsRefused) {
  const fs::path logs = home_ / "data" / "tavro" / "logs";
  fs::create_directories(logs);
  ASSERT_EQ(::mkfifo((logs / "tavro.log").c_str(), 0600), 0);
  RunningApp app(home_);
  ASSERT_TRUE(app.wait_for_output("TAVRO_SHELL_READY", std::chrono::seconds(60))) << app.out() << app.err();
  EXPECT_NE(app.err().find("not logging to " + (logs / "tavro.log").string() + ": it is a named pipe"),
            std::string::npos)
      << app.err();
  ::kill(app.pid(), SIGTERM);
  ASSERT_TRUE(app.wait_exit(std::chrono::seconds(30)).has_value());
  EXPECT_NE(app.err().find("Tavro starting up"), std::string::npos) << app.err();
}

// A start removes the per-run files that a run which is gone left behind, and keeps the others.
TEST_F(RunningAppTest, AStartRemovesLeftoversOfRunsThatAreGone) {
  const fs::path dead_job = cache() / "jobs" / "0b0e3f0c-dead";
  const fs::path other = cache() / "jobs" / "someone-elses";
  fs::create_directories(dead_job);
  fs::create_directories(other);
  std::ofstream(cache() / "tmp_0b0e3f0c-dead.json") << "{}";
  fs::create_directories(cache() / "runs");
  std::ofstream(cache() / "runs" / "999999999-12345") << "jobs/0b0e3f0c-dead\ntmp_0b0e3f0c-dead.json\n";
  RunningApp app(home_);
  ASSERT_TRUE(app.wait_for_output("TAVRO_SHELL_READY", std::chrono::seconds(60))) << app.out() << app.err();
  EXPECT_FALSE(fs::exists(dead_job));
  EXPECT_FALSE(fs::exists(cache() / "tmp_0b0e3f0c-dead.json"));
  EXPECT_FALSE(fs::exists(cache() / "runs" / "999999999-12345"));
  EXPECT_TRUE(fs::exists(other));
  ::kill(app.pid(), SIGTERM);
  ASSERT_TRUE(app.wait_exit(std::chrono::seconds(30)).has_value());
}

}  // namespace

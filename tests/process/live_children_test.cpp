// The next start's settling of a gone run's child ledger, with real processes: it ends only what
// the run can be shown to have started (the run's mark in the process's environment, the child's
// start time), whatever else the ledger names.
#include "platform/process/live_children.h"

#include "platform/process/child.h"
#include "platform/process/process_tree.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tavro::process;

// A sleeper started outside the process layer, in a process group of its own, with `mark` (when
// given) in its environment. Killed and reaped when the object goes.
class Sleeper {
 public:
  explicit Sleeper(const std::string& mark = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      std::string entry = "TAVRO_PARENT_RUN=" + mark;
      char* envp[] = {mark.empty() ? nullptr : entry.data(), nullptr};
      ::execle("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr), envp);
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    for (int i = 0; i < 200 && !exec_done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Sleeper() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  std::uint64_t start() const { return read_process_info(pid_)->start_time; }
  bool running() const {
    auto info = read_process_info(pid_);
    return info && info->state != 'Z';
  }

 private:
  bool exec_done() const {
    auto info = read_process_info(pid_);
    return info && info->name == "sleep";
  }
  pid_t pid_;
};

class GoneRunChildren : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tavro_live_children_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void ledger(const std::string& run, const std::string& text) { std::ofstream(dir / (run + ".children")) << text; }
  fs::path dir;
};

constexpr const char* kGone = "999999999-7";  // no such process

TEST_F(GoneRunChildren, EndsOnlyWhatTheRunCanBeShownToHaveStarted) {
  const Sleeper stranger;                      // named with its own pid and start time
  const Sleeper other_run("999999999-8");      // another run's child
  const Sleeper ours(kGone);                   // the gone run's child
  const Sleeper ours_late(kGone);              // listed with another start time: its pid was taken again
  // A group whose leader has exited: the ledger names the leader, the member lives on.
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::setpgid(0, 0);
    if (::fork() == 0) {
      ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::_exit(0);
  }
  const auto leader_start = read_process_info(leader)->start_time;
  ::waitpid(leader, nullptr, 0);
  pid_t member = 0;
  for (int i = 0; i < 200 && !member; ++i) {
    for (const auto& p : process_snapshot())
      if (p.pgid == leader && p.pid != leader && p.name == "sleep") member = p.pid;
    if (!member) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(member, 0);

  ledger(kGone, std::to_string(stranger.pid()) + " " + std::to_string(stranger.start()) + "\n" +
                    std::to_string(other_run.pid()) + " " + std::to_string(other_run.start()) + "\n" +
                    std::to_string(leader) + " " + std::to_string(leader_start) + "\n" +
                    std::to_string(ours_late.pid()) + " " + std::to_string(ours_late.start() + 9) + "\n" +
                    std::to_string(ours.pid()) + " " + std::to_string(ours.start()) + "\n");
  EXPECT_EQ(end_children_of_gone_runs(dir), 1u);
  for (int i = 0; i < 200 && ours.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(ours.running());
  EXPECT_TRUE(stranger.running());
  EXPECT_TRUE(other_run.running());
  EXPECT_TRUE(ours_late.running());
  auto member_info = read_process_info(member);
  EXPECT_TRUE(member_info && member_info->state != 'Z') << "a group member the run did not start";
  ::kill(member, SIGKILL);
  EXPECT_FALSE(fs::exists(dir / (std::string(kGone) + ".children")));
}

// The registry an owner makes current: spawn() lists each child there until it is reaped, and the
// ledger follows; without a current registry children go unlisted; installations end in any order.
class CurrentRegistry : public GoneRunChildren {
 protected:
  static Child sleeper() { return spawn(ChildCommand("/bin/sleep").arg("30")); }
  static std::string line_of(pid_t pid, std::uint64_t start) { return std::to_string(pid) + " " + std::to_string(start); }
  static std::string line_of(const Child& c) { return line_of(c.pid(), c.start_time()); }
  static std::vector<std::string> listed(const LiveChildRegistry& r) {
    std::vector<std::string> out;
    for (const auto& c : r.live()) out.push_back(line_of(c.pid, c.start_time));
    return out;
  }
  std::vector<std::string> ledger_lines() {
    std::ifstream in(dir / child_ledger_name());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST_F(CurrentRegistry, ListsEachChildFromSpawnToReapInItsLedger) {
  LiveChildRegistry registry;
  const LiveChildRegistry::Current current(registry);
  registry.keep_ledger(dir);
  Child a = sleeper(), b = sleeper();
  EXPECT_EQ(listed(registry), (std::vector<std::string>{line_of(a), line_of(b)}));
  EXPECT_EQ(ledger_lines(), (std::vector<std::string>{line_of(a), line_of(b)}));
  a.kill_group();
  a.wait();
  EXPECT_EQ(listed(registry), std::vector<std::string>{line_of(b)});
  EXPECT_EQ(ledger_lines(), std::vector<std::string>{line_of(b)});
  registry.drop_ledger();
  EXPECT_FALSE(fs::exists(dir / child_ledger_name()));
}

TEST_F(CurrentRegistry, WithoutOneChildrenGoUnlistedAndInstallationsEndInAnyOrder) {
  LiveChildRegistry first, second;
  auto in_first = std::make_optional<LiveChildRegistry::Current>(first);
  Child started_in_first = sleeper();
  {
    const LiveChildRegistry::Current in_second(second);
    in_first.reset();  // the earlier installation ends first: the later one stays current
    Child c = sleeper();
    EXPECT_EQ(listed(second), std::vector<std::string>{line_of(c)});
    EXPECT_EQ(listed(first), std::vector<std::string>{line_of(started_in_first)});
  }
  Child unlisted = sleeper();
  EXPECT_TRUE(second.live().empty());
  EXPECT_EQ(listed(first), std::vector<std::string>{line_of(started_in_first)}) << "no longer current, nothing added";
}

}  // namespace

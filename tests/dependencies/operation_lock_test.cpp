// The dependency operation lock across processes: while another process holds the runtime
// folder's operation lock (flock(1) standing in for a command-line install), an operation here
// waits for it, and a cancel ends the wait.
#include "core/dependencies/operation_lock.h"
#include "platform/process/child.h"

#include "support/eventually.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <random>
#include <thread>

namespace tavro::dependencies {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether a thread of this process is asleep (state S in its stat line).
bool thread_sleeps(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

class OperationLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavro-oplock-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    env_.folders.local_data_dir = dir_;
    env_.job = std::make_shared<process::JobGroup>();
    fs::create_directories(env_.external_root());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Another process that takes the lock, marks "ready", holds it for `hold`, marks "done" and
  // only then lets it go.
  process::Child hold_elsewhere(const char* hold) {
    const std::string script = "touch '" + (dir_ / "ready").string() + "'; sleep " + hold + "; touch '" + (dir_ / "done").string() + "'";
    auto child = process::spawn(
        process::ChildCommand("flock").arg(operation_lock_file(env_.external_root()).string()).arg("-c").arg(script));
    EXPECT_TRUE(testing::eventually([&] { return fs::exists(dir_ / "ready"); })) << "the other process never took the lock";
    return child;
  }

  fs::path dir_;
  DependencyEnvironment env_;
};

TEST_F(OperationLockTest, AnOperationWaitsForAnotherProcessOnTheSameRuntimeFolder) {
  auto other = hold_elsewhere("1");
  DependencyOperationLock lock;
  auto held = lock.acquire(env_);
  EXPECT_TRUE(fs::exists(dir_ / "done")) << "the lock was taken while the other process held it";
  other.wait();
}

TEST_F(OperationLockTest, ACancelEndsTheWait) {
  auto other = hold_elsewhere("30");
  std::atomic<pid_t> waiter{0};
  // Cancelled once the operation sleeps between its tries at the lock, that is, waits for it.
  std::thread canceller([&] {
    EXPECT_TRUE(testing::eventually([&] { return waiter.load() != 0 && thread_sleeps(waiter.load()); }));
    env_.job->cancel();
  });
  DependencyOperationLock lock;
  try {
    waiter = static_cast<pid_t>(::gettid());
    lock.acquire(env_);
    ADD_FAILURE() << "the lock was taken while the other process held it";
  } catch (const DependencyError& e) {
    EXPECT_STREQ(e.what(), kCancelledText);
  }
  canceller.join();
  other.kill_group();
  other.wait();
}

}  // namespace
}  // namespace tavro::dependencies

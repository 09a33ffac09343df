// A fatal signal ends the process with its crash log written even when the crash happened with the
// allocator or standard error locked: the crash handler neither allocates nor uses a stream.
//
// This executable replaces the global operator new and delete: while `g_allocator_held` is set, an
// allocation never returns, as one does when the crashing thread held the allocator's lock.
#include "app/crash_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>

namespace {
std::atomic<bool> g_allocator_held{false};
}  // namespace

void* operator new(std::size_t n) {
  while (g_allocator_held.load()) ::pause();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tavro::app {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(CrashSignal, EndsTheProcessWithItsCrashLogWhileTheAllocatorAndStandardErrorAreLocked) {
  const fs::path data = fs::temp_directory_path() / ("tavro-crash-signal-" + std::to_string(::getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  const fs::path err = data / "stderr.txt";

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::FILE* out = std::freopen(err.c_str(), "w", stderr);
    if (!out) ::_exit(3);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    install_crash_handler();
    // Another thread holds standard error's lock, as a thread writing to a full pipe does.
    std::atomic<bool> locked{false};
    std::thread([&] {
      ::flockfile(stderr);
      locked = true;
      for (;;) ::pause();
    }).detach();
    while (!locked) std::this_thread::yield();
    g_allocator_held = true;
    ::raise(SIGSEGV);
    ::_exit(2);
  }

  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t r = 0;
  while ((r = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (r == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    fs::remove_all(data);
    FAIL() << "the crashed process still ran 20 s after its fatal signal";
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const std::string log = read_file(data / "tavro" / "logs" / "crash.log");
  EXPECT_EQ(log.rfind("[", 0), 0u) << log;
  EXPECT_NE(log.find("] PANIC: fatal signal Segmentation fault\nBacktrace:\n  0: "), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() >= 2 ? log.size() - 2 : 0), "\n\n") << log;
  EXPECT_NE(read_file(err).find(log), std::string::npos) << "standard error holds the same entry";
  fs::remove_all(data);
}

}  // namespace
}  // namespace tavro::app

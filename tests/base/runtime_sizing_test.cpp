// The runtime sizes its thread pools from the CPUs the process may use (its affinity mask), not
// from the machine's CPU count. CTest also runs this under `taskset -c 0` with
// TAVRO_EXPECT_CPUS=1, so a runtime that ignores the mask fails without any timing.
#include "base/runtime/async_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The CPUs in /proc/self/status's "Cpus_allowed_list" ("0-3,6"), read apart from the runtime.
unsigned allowed_cpus_from_proc() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Cpus_allowed_list:", 0) != 0) continue;
    std::stringstream list(line.substr(line.find(':') + 1));
    unsigned count = 0;
    std::string range;
    while (std::getline(list, range, ',')) {
      auto dash = range.find('-');
      if (dash == std::string::npos) ++count;
      else count += std::stoul(range.substr(dash + 1)) - std::stoul(range.substr(0, dash)) + 1;
    }
    return count;
  }
  return 0;
}

std::size_t threads_named(const std::string& name) {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string text;
    std::getline(comm, text);
    if (text == name) ++n;
  }
  return n;
}

TEST(RuntimeSizing, ThreadCountsFollowTheAffinityMask) {
  const unsigned cpus = allowed_cpus_from_proc();
  ASSERT_GT(cpus, 0u);
  EXPECT_EQ(tavro::runtime::available_cpus(), cpus);
  if (const char* expected = std::getenv("TAVRO_EXPECT_CPUS")) ASSERT_EQ(cpus, std::stoul(expected)) << "the mask was not applied";

  const std::size_t io_before = threads_named("io-worker"), blocking_before = threads_named("blocking");
  tavro::runtime::AsyncRuntime runtime;
  const std::size_t io = std::clamp(cpus, 1u, 8u);
  const std::size_t blocking = std::clamp(cpus * 2, 4u, 16u);
  EXPECT_EQ(runtime.worker_count(), io);
  EXPECT_EQ(runtime.blocking_count(), blocking);
  // The threads themselves, as the operating system lists them once each has named itself.
  auto counted = [&] {
    return threads_named("io-worker") - io_before == io && threads_named("blocking") - blocking_before == blocking;
  };
  for (int i = 0; i < 2000 && !counted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(threads_named("io-worker") - io_before, io);
  EXPECT_EQ(threads_named("blocking") - blocking_before, blocking);
  runtime.stop();
  EXPECT_EQ(threads_named("io-worker"), io_before);
}

}  // namespace

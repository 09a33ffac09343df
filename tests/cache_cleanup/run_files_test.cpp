#include "core/cache_cleanup/run_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace tavro::cache_cleanup;

class RunFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tavro-run-files-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    cache_ = root_ / "cache";
    fs::create_directories(cache_ / "jobs");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::vector<std::string> ledgers() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(cache_ / "runs", ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename().string());
    return names;
  }

  fs::path root_, cache_;
};

TEST_F(RunFiles, TheExitPathRemovesWhatTheRunStillOwns) {
  const fs::path job = cache_ / "jobs" / "a", params = cache_ / "tmp_a.json", outside = root_ / "user.mp4";
  put(job / "trimmed.mkv", "x");
  put(params, "{}");
  put(outside, "the user's file");
  {
    RunFile finished(cache_, cache_ / "jobs" / "done");
    ASSERT_EQ(ledgers().size(), 1u);
  }
  EXPECT_TRUE(ledgers().empty()) << "a run that owns nothing keeps no ledger";

  RunFile owned_job(cache_, job);
  RunFile owned_params(cache_, params);
  RunFile not_in_cache(cache_, outside);  // never recorded, so never removed
  ASSERT_EQ(ledgers().size(), 1u);
  std::ifstream ledger(cache_ / "runs" / ledgers().front());
  std::stringstream listed;
  listed << ledger.rdbuf();
  EXPECT_EQ(listed.str(), "jobs/a\ntmp_a.json\n");

  remove_run_files();
  EXPECT_FALSE(fs::exists(job));
  EXPECT_FALSE(fs::exists(params));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(ledgers().empty());
}

TEST_F(RunFiles, AStartRemovesTheLeftoversOfRunsThatAreGone) {
  // pid 1 runs for the whole test; a start time no process has marks a run that is gone.
  std::ifstream stat("/proc/1/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: the start time
  const std::string living = "1-" + field, gone = "1-" + std::to_string(std::stoull(field) + 1);

  put(cache_ / "jobs" / "dead" / "piece.mkv", "x");
  put(cache_ / "tmp_dead.json", "{}");
  put(cache_ / "jobs" / "alive" / "piece.mkv", "x");
  put(root_ / "outside.txt", "x");
  put(cache_ / "runs" / gone, "jobs/dead\ntmp_dead.json\n../outside.txt\n" + (root_ / "outside.txt").string() + "\n");
  put(cache_ / "runs" / living, "jobs/alive\n");
  put(cache_ / "runs" / "99999999-5.tmp", "jobs/alive\n");  // an unfinished ledger write of a gone run
  // Ledger writes under their unique temporary names: a living run's is left to its rename.
  const std::string writing = "." + living + ".0123456789abcdef.tmp";
  put(cache_ / "runs" / writing, "jobs/alive\n");
  put(cache_ / "runs" / ("." + gone + ".0123456789abcdef.tmp"), "jobs/alive\n");

  EXPECT_EQ(remove_orphaned_run_files(cache_), 2u);
  EXPECT_FALSE(fs::exists(cache_ / "jobs" / "dead"));
  EXPECT_FALSE(fs::exists(cache_ / "tmp_dead.json"));
  EXPECT_TRUE(fs::exists(cache_ / "jobs" / "alive"));
  EXPECT_TRUE(fs::exists(root_ / "outside.txt"));
  auto left = ledgers();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{writing, living}));
  EXPECT_EQ(remove_orphaned_run_files(root_ / "no-such-cache"), 0u);
}

TEST_F(RunFiles, ADamagedLedgerLineRemovesNothing) {
  using namespace std::string_literals;
  // A line of zeros (what a file system may leave of a ledger after a crash) names no path, and
  // least of all the cache folder itself.
  put(cache_ / "jobs" / "other" / "piece.mkv", "x");
  put(cache_ / "jobs" / "dead" / "piece.mkv", "x");
  put(cache_ / "runs" / "99999999-5", "\0\0\0\0\0\0\0\0\njobs/dead\n"s);
  EXPECT_EQ(remove_orphaned_run_files(cache_), 1u);
  EXPECT_TRUE(fs::exists(cache_ / "jobs" / "other" / "piece.mkv"));
  EXPECT_FALSE(fs::exists(cache_ / "jobs" / "dead"));
}

}  // namespace

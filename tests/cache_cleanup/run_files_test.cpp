#include "core/cache_cleanup/run_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace tavro::cache_cleanup;

const PlaceCheck anywhere = [](const fs::path&) { return true; };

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
  RunFileRecords records_;
};

TEST_F(RunFiles, TheExitPathRemovesWhatTheRunStillOwns) {
  const fs::path job = cache_ / "jobs" / "a", params = cache_ / "tmp_a.json", outside = root_ / "user.mp4";
  put(job / "trimmed.mkv", "x");
  put(params, "{}");
  put(outside, "the user's file");
  {
    RunFile finished(records_, cache_, cache_ / "jobs" / "done");
    ASSERT_EQ(ledgers().size(), 1u);
  }
  EXPECT_TRUE(ledgers().empty()) << "a run that owns nothing keeps no ledger";

  RunFile owned_job(records_, cache_, job);
  RunFile owned_params(records_, cache_, params);
  RunFile not_in_cache(records_, cache_, outside);  // never recorded, so never removed
  ASSERT_EQ(ledgers().size(), 1u);
  std::ifstream ledger(cache_ / "runs" / ledgers().front());
  std::stringstream listed;
  listed << ledger.rdbuf();
  EXPECT_EQ(listed.str(), "jobs/a\ntmp_a.json\n");

  records_.remove_run_files();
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

  EXPECT_EQ(remove_orphaned_run_files(cache_, anywhere), 2u);
  EXPECT_FALSE(fs::exists(cache_ / "jobs" / "dead"));
  EXPECT_FALSE(fs::exists(cache_ / "tmp_dead.json"));
  EXPECT_TRUE(fs::exists(cache_ / "jobs" / "alive"));
  EXPECT_TRUE(fs::exists(root_ / "outside.txt"));
  auto left = ledgers();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{writing, living}));
  EXPECT_EQ(remove_orphaned_run_files(root_ / "no-such-cache", anywhere), 0u);
}

TEST_F(RunFiles, ADamagedLedgerLineRemovesNothing) {
  using namespace std::string_literals;
  // A line of zeros (what a file system may leave of a ledger after a crash) names no path, and
  // least of all the cache folder itself.
  put(cache_ / "jobs" / "other" / "piece.mkv", "x");
  put(cache_ / "jobs" / "dead" / "piece.mkv", "x");
  put(cache_ / "runs" / "99999999-5", "\0\0\0\0\0\0\0\0\njobs/dead\n"s);
  EXPECT_EQ(remove_orphaned_run_files(cache_, anywhere), 1u);
  EXPECT_TRUE(fs::exists(cache_ / "jobs" / "other" / "piece.mkv"));
  EXPECT_FALSE(fs::exists(cache_ / "jobs" / "dead"));
}

// A gone run's ledger as someone else wrote it: lines that lead through a link out of the cache,
// name the link itself, or name files outside the cache that no run of this application made. A
// start removes only what a run can have made, and nothing through a link.
TEST_F(RunFiles, AGoneRunsLedgerIsNotTrusted) {
  const fs::path away = root_ / "away", allowed = root_ / "allowed";
  put(away / "keep.txt", "the user's file");
  put(away / "deep" / "keep.txt", "the user's file");
  fs::create_directory_symlink(away, cache_ / "link");
  put(cache_ / "jobs" / "dead" / "piece.mkv", "x");
  fs::create_directory_symlink(away, cache_ / "jobs" / "dead" / "out");  // a link inside a folder the run owned
  const std::string uuid = "0b0e3f0c-1a2b-4c3d-8e9f-0123456789ab";
  const fs::path notes = root_ / ".notes.tmp", download_outside = root_ / (".r2-download-" + uuid + ".tmp"),
                 download = allowed / (".r2-download-" + uuid + ".tmp"), through_link = cache_ / "link" / (".r2-download-" + uuid + ".tmp");
  for (const auto& p : {notes, download_outside, download}) put(p, "x");
  put(away / (".r2-download-" + uuid + ".tmp"), "the user's file");
  put(cache_ / "runs" / "99999999-5",
      "link/keep.txt\nlink/deep\nlink\njobs/dead\n" + notes.string() + "\n" + download_outside.string() + "\n" +
          through_link.string() + "\n" + download.string() + "\n");

  const PlaceCheck only_allowed = [&](const fs::path& p) { return p.parent_path() == allowed || p.parent_path() == cache_ / "link"; };
  EXPECT_EQ(remove_orphaned_run_files(cache_, only_allowed), 2u);
  EXPECT_TRUE(fs::exists(away / "keep.txt"));
  EXPECT_TRUE(fs::exists(away / "deep" / "keep.txt"));
  EXPECT_TRUE(fs::exists(away / (".r2-download-" + uuid + ".tmp")));
  EXPECT_TRUE(fs::is_symlink(cache_ / "link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache_ / "jobs" / "dead")));
  EXPECT_TRUE(fs::exists(notes)) << "a name no run gives a temporary file";
  EXPECT_TRUE(fs::exists(download_outside)) << "a place the check does not admit";
  EXPECT_FALSE(fs::exists(download));
  EXPECT_TRUE(ledgers().empty());
}

}  // namespace

/*
 * Checks which old files and folders a prune of temporary data removes from a private folder tree,
 * and when such a prune may start. The fixture builds entries with a chosen age, runs `prune_all`
 * on the tree, and the tests compare what is left on disk with the returned counts. Age limits
 * differ by folder, and paths held in `PathsInUse` or listed by a running process's ledger stay
 * whatever their age. Writing into a folder renews its time, so a test has to create the contents
 * first and set the folder's age afterwards. The throttle is tested on its own and through
 * `prune_stale_temp_data`, which has to release it even when it throws.
 */
#include "core/cache_cleanup/paths_in_use.h"
#include "core/cache_cleanup/temp_prune.h"
#include "core/cache_cleanup/temp_prune_throttle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tavro::cache_cleanup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempPrune : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tavro-prune-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file of `size` bytes last written `age` ago.
  fs::path file(const fs::path& rel, std::chrono::seconds age, std::size_t size = 10) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(size, 'x');
    // Set last, because writing the file stamps it with the current time.
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
    return p;
  }
  // Also works on a folder that exists already, where it only sets the age. Call it after the
  // folder's entries are made, since adding one resets the folder's time.
  fs::path folder(const fs::path& rel, std::chrono::seconds age) {
    fs::path p = root_ / rel;
    fs::create_directories(p);
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
    return p;
  }
  TempPruneStats prune() {
    TempPruneStats s;
    // Goes to `prune_all` directly, so the throttle cannot hold back a second prune within the
    // same test.
    prune_all(in_use_, root_, s);
    return s;
  }

  fs::path root_;
  PathsInUse in_use_;
  PruneThrottle throttle_;
};

constexpr auto kDay = 86400s;
constexpr auto kWeek = 7 * 86400s;

TEST_F(TempPrune, AgesPerFolder) {
  // The one-day limit is tested a minute to either side, far more than the test takes to run, so
  // its own duration cannot tip a file over.
  auto stale_cache = file(".tavro/cache/a.bin", kDay + 60s, 100);
  auto fresh_cache = file(".tavro/cache/b.bin", kDay - 60s);
  auto ingest_5d = file(".tavro/cache/ingest/clip.mp4", 5 * kDay);
  auto ingest_8d = file(".tavro/cache/ingest/old.mp4", 8 * kDay, 7);
  // Folder names are matched by exact case: "Ingest" is not the ingest folder with its longer
  // limit, so the ordinary one-day limit of the cache applies and two days are too old.
  auto other_case = file(".tavro/cache/Ingest/clip.mp4", 2 * kDay, 3);
  auto temp_6d = file(".tavro/temp/keep.mp4", 6 * kDay);
  auto temp_8d = file(".tavro/temp/gone.mp4", 8 * kDay, 5);
  auto plain_temp = file("temp/x", 2 * kDay, 1);
  auto pipeline = file("pipeline_temp/y", 2 * kDay, 1);
  auto alpha = file("alpha_temp/z", kDay - 60s);
  auto outside = file("other/old", 30 * kDay);

  auto s = prune();
  for (const auto& gone : {stale_cache, ingest_8d, other_case, temp_8d, plain_temp, pipeline}) EXPECT_FALSE(fs::exists(gone)) << gone;
  for (const auto& kept : {fresh_cache, ingest_5d, temp_6d, alpha, outside}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_EQ(s.files, 6u);
  // The removed files add up to 117 bytes. The kept ones hold 10 bytes each, so counting one of
  // them would show here as well.
  EXPECT_EQ(s.reclaimed_bytes, 100u + 7 + 3 + 5 + 1 + 1);
}

TEST_F(TempPrune, EmptiedFoldersGoOnlyWhenOldAndNotDirectlyInTheCache) {
  file(".tavro/cache/job1/nested/f", 2 * kDay);
  folder(".tavro/cache/job1/nested", 2 * kDay);
  folder(".tavro/cache/job1", 2 * kDay);
  file(".tavro/temp/old_dir/f", 8 * kDay);
  // Removing the file inside renews this folder's time, yet the folder has to go in the same
  // prune, so its age must be the one it had before it was emptied.
  folder(".tavro/temp/old_dir", 8 * kDay);
  file(".tavro/temp/recent_dir/f", 8 * kDay);
  folder(".tavro/temp/recent_dir", 1 * kDay);

  auto s = prune();
  EXPECT_TRUE(fs::exists(root_ / ".tavro/cache/job1")) << "direct sub-folders of the cache stay";
  EXPECT_FALSE(fs::exists(root_ / ".tavro/cache/job1/nested"));
  EXPECT_FALSE(fs::exists(root_ / ".tavro/temp/old_dir"));
  EXPECT_TRUE(fs::exists(root_ / ".tavro/temp/recent_dir")) << "a recently written folder stays";
  EXPECT_TRUE(fs::exists(root_ / ".tavro/temp")) << "the pruned folder itself stays";
  EXPECT_EQ(s.files, 3u);
  // These are `nested` and `old_dir`; `job1` is empty by then as well but stays and is not
  // counted.
  EXPECT_EQ(s.dirs, 2u);
}

TEST_F(TempPrune, LinksAndPathsInUseAreLeftAlone) {
  auto target = file("elsewhere/precious", 30 * kDay);
  fs::create_directories(root_ / "temp/holder");
  fs::create_symlink(target, root_ / "temp/holder/link");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "temp/dirlink");
  // Aged only now, because creating the link inside has just renewed the folder's time.
  folder("temp/holder", 3 * kDay);

  auto job_file = file(".tavro/cache/job7/frames.y4m", 3 * kDay);
  auto job_dir = folder(".tavro/cache/job7", 3 * kDay);
  {
    // The folder is registered until the end of this block, and the registration covers the files
    // in it. The second prune, after the block, then removes the same file, which shows that only
    // the registration had kept it.
    PathInUse held(in_use_, job_dir);
    prune();
    EXPECT_TRUE(fs::exists(job_file)) << "a running job keeps its files";
  }
  prune();
  EXPECT_FALSE(fs::exists(job_file));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(root_ / "temp/holder/link"));
  EXPECT_TRUE(fs::exists(root_ / "temp/holder")) << "a folder holding a link is never empty";
}

// A long run beside this one (the command line beside the window) keeps its ledger and what it
// lists, however old; the ledgers of gone runs are left for the start-up sweep, which ends what
// they list first.
TEST_F(TempPrune, RunLedgersAndWhatRunningRunsListStay) {
  // pid 1 runs for the whole test; a start time no process has marks a run that is gone.
  std::ifstream stat("/proc/1/stat");
  // The second field, the command name, may itself hold blanks and brackets, so the fields are
  // counted from behind the last closing bracket, where field 3 begins.
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string start;
  for (int i = 3; i <= 22; ++i) fields >> start;  // field 22: the start time
  const std::string running = "1-" + start, gone = "1-" + std::to_string(std::stoull(start) + 1);

  const fs::path ledgers[] = {
      file(".tavro/cache/runs/" + running, 3 * kDay),
      file(".tavro/cache/runs/" + running + ".children", 3 * kDay),
      file(".tavro/cache/runs/" + gone, 3 * kDay),
      file(".tavro/cache/runs/" + gone + ".children", 3 * kDay),
  };
  // Opening the ledgers for writing replaces their filler text and renews their times, which is
  // why the loop below sets the ages again.
  std::ofstream(ledgers[0]) << "jobs/long\ntmp_long.json\nstudio/run-1\n";
  std::ofstream(ledgers[2]) << "jobs/dead\n";
  for (const auto& l : ledgers) fs::last_write_time(l, fs::file_time_type::clock::now() - 3 * kDay);
  const fs::path kept[] = {file(".tavro/cache/jobs/long/frames.y4m", 3 * kDay), file(".tavro/cache/tmp_long.json", 3 * kDay),
                           file(".tavro/cache/studio/run-1/segment_0_input.mp4", 3 * kDay)};
  // The first is listed only by the gone run's ledger, which protects nothing. The second lies
  // beside the listed `run-1`, so a listed path does not cover its neighbours.
  const fs::path pruned[] = {file(".tavro/cache/jobs/dead/frames.y4m", 3 * kDay), file(".tavro/cache/studio/run-2/segment_0_input.mp4", 3 * kDay)};

  prune();
  for (const auto& p : ledgers) EXPECT_TRUE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  for (const auto& p : pruned) EXPECT_FALSE(fs::exists(p)) << p;
}

TEST_F(TempPrune, NothingThereGivesZeroCounts) {
  auto s = prune_stale_temp_data(throttle_, in_use_, [&] { return std::optional<fs::path>(root_ / "missing"); });
  EXPECT_EQ(s.files + s.dirs + s.reclaimed_bytes, 0u);
  EXPECT_THROW(prune_stale_temp_data(throttle_, in_use_, [] { return std::optional<fs::path>(); }), std::runtime_error);
  // A true answer here means that no prune is marked as running, even though the call above ended
  // in an exception.
  EXPECT_TRUE(throttle_.due(0ns, true)) << "a failed prune still releases the throttle";
}

TEST(TempPruneThrottle, OnePruneAtATimeAndAtMostEveryInterval) {
  PruneThrottle throttle;
  // A true answer also takes the slot: until `finished` is called, further calls are refused.
  EXPECT_TRUE(throttle.due(600s, false));
  EXPECT_FALSE(throttle.due(600s, false)) << "running";
  EXPECT_FALSE(throttle.due(0s, true)) << "even forced, while one runs";
  throttle.finished();
  EXPECT_FALSE(throttle.due(600s, false)) << "within the interval";
  EXPECT_TRUE(throttle.due(0s, true)) << "start-up forces";
  throttle.finished();
  EXPECT_TRUE(throttle.due(0s, false)) << "a zero interval is always due";
  throttle.finished();
}

}  // namespace
}  // namespace tavro::cache_cleanup

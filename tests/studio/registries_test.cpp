// The run registry (ids, cancel, guard lifetime) and the warm preview sessions (time-outs,
// eviction, clip files), and the sources' remembered sound.
#include "core/studio/preview_sessions.h"
#include "core/studio/run_registry.h"
#include "core/studio/source_sound_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Tests three studio stores: active runs held by guards, warm preview sessions that own clip
// files, and remembered answers about a source's sound. error_of turns a thrown exception into its
// message, and gives an empty string when nothing was thrown, so failures compare as plain text.
// The session tests move a clock of their own and look at real files, while the sound test counts
// how often its probe is called.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(StudioRunRegistry, IdsAreExactAndFreedWhenTheGuardGoes) {
  studio::StudioRunRegistry runs;
  EXPECT_FALSE(runs.request_cancel("x"));
  {
    // The guards live until the end of this block, and their ids stay taken that long. "x", "X",
    // "" and " x" can all be active together, so ids are neither trimmed nor case-folded.
    auto guard = runs.register_run("x");
    auto other = runs.register_run("X");
    auto blank = runs.register_run("");
    auto spaced = runs.register_run(" x");
    // The refused second registration must leave the first run in place; the cancel requests below
    // still find it.
    EXPECT_EQ(error_of([&] { runs.register_run("x"); }), "Studio run 'x' is already active");
    EXPECT_FALSE(guard.control()->cancelled.load());
    EXPECT_TRUE(runs.request_cancel("x"));
    // A repeated request also returns true: the result says that the run is active, not that its
    // state changed.
    EXPECT_TRUE(runs.request_cancel("x"));
    EXPECT_TRUE(guard.control()->cancelled.load());
    EXPECT_TRUE(guard.control()->group->cancelled());
    EXPECT_FALSE(other.control()->cancelled.load());
    EXPECT_TRUE(runs.request_cancel(""));
  }
  EXPECT_FALSE(runs.request_cancel("x"));
  // The id gets a new control, so the earlier cancel does not carry over to the new run.
  auto again = runs.register_run("x");
  EXPECT_FALSE(again.control()->cancelled.load());
}

TEST(StudioRunRegistry, APoisonedLockFailsRegisterAndCancel) {
  studio::StudioRunRegistry runs;
  runs.poison_for_testing();
  // A poisoned lock makes both calls throw; a false from request_cancel would look like an unknown
  // run.
  EXPECT_EQ(error_of([&] { runs.register_run("a"); }), "Studio run registry lock poisoned");
  EXPECT_EQ(error_of([&] { runs.request_cancel("a"); }), "Studio run registry lock poisoned");
}

class PreviewSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("preview_sessions_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string clip_file(const std::string& name) {
    const fs::path p = dir_ / name;
    // Opening the stream creates or truncates the file, so each clip() call puts it back on disk
    // before the registry sees its path.
    std::ofstream(p) << "clip";
    return p.string();
  }
  studio::StudioPreviewClip clip(const std::string& name) { return {"key", clip_file(name), 1.0, 1.1}; }

  fs::path dir_;
  studio::SessionClock::time_point now = studio::SessionClock::now();
  // The registry reads the time through this lambda, so time passes only when a test changes now,
  // and no test has to sleep.
  studio::StudioPreviewSessionRegistry sessions{[this] { return now; }};
};

TEST_F(PreviewSessions, IdleTimeoutsAreRaisedToTheMinimum) {
  // No value means 120000 ms, 0 and 500 are raised to 1000, and 45000 is kept. The cases share one
  // key, so registering again also replaces the time-out.
  const std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>> cases{
      {std::nullopt, 120000}, {0, 1000}, {500, 1000}, {45000, 45000}};
  for (const auto& [given, used] : cases)
    EXPECT_EQ(sessions.register_session("k", given).idle_timeout_ms, used);
}

TEST_F(PreviewSessions, RegisteringAgainCountsReuseAndKeepsTheWarmFlag) {
  auto first = sessions.register_session("k", 45000);
  EXPECT_FALSE(first.existed);
  EXPECT_EQ(first.reuse_count, 0u);
  EXPECT_FALSE(first.warm);
  sessions.mark_warm("k");
  auto second = sessions.register_session("k", 45000);
  EXPECT_TRUE(second.existed);
  EXPECT_EQ(second.reuse_count, 1u);
  EXPECT_TRUE(second.warm);
}

TEST_F(PreviewSessions, AnIdleSessionIsEvictedWithItsClip) {
  sessions.register_session("old", 120000);
  sessions.store_clip("old", clip("old.mp4"));
  now += 2s;
  sessions.register_session("other", 120000);
  EXPECT_TRUE(fs::exists(dir_ / "old.mp4"));
  // "old" has been idle for 2 seconds. The registration above with 120000 spared it, but this one
  // with 1000 evicts it, so the limit comes from the call being made and not from the 120000 that
  // "old" was registered with.
  sessions.register_session("other", 1000);
  EXPECT_FALSE(fs::exists(dir_ / "old.mp4"));
  EXPECT_FALSE(sessions.lookup("old"));
  // An evicted key starts afresh, with no reuse counted.
  auto back = sessions.register_session("old", 1000);
  EXPECT_FALSE(back.existed);
  EXPECT_EQ(back.reuse_count, 0u);
}

TEST_F(PreviewSessions, StoringReplacesTheClipFileOnlyWhenThePathDiffers) {
  sessions.register_session("k", std::nullopt);
  sessions.store_clip("k", clip("a.mp4"));
  // The path is the same as the stored one, so deleting the previous clip here would delete the
  // new one too.
  sessions.store_clip("k", clip("a.mp4"));
  EXPECT_TRUE(fs::exists(dir_ / "a.mp4"));
  sessions.store_clip("k", clip("b.mp4"));
  EXPECT_FALSE(fs::exists(dir_ / "a.mp4"));
  EXPECT_EQ(sessions.lookup("k")->clip_path, (dir_ / "b.mp4").string());
  fs::remove(dir_ / "b.mp4");
  EXPECT_EQ(sessions.clear(), 1u);  // a clip already gone is no failure
}

TEST_F(PreviewSessions, UnknownKeysAndClear) {
  EXPECT_EQ(error_of([&] { sessions.store_clip("nope", clip("x.mp4")); }), "Studio preview session 'nope' not found");
  // clip() wrote the file before store_clip threw, and the registry leaves a clip it did not
  // accept on disk.
  EXPECT_TRUE(fs::exists(dir_ / "x.mp4"));
  EXPECT_EQ(error_of([&] { sessions.mark_warm("nope"); }), "Studio preview session 'nope' not found");
  // Neither failed call above created a session for the unknown key.
  EXPECT_EQ(sessions.clear(), 0u);
  for (const char* k : {"a", "b", "c"}) {
    sessions.register_session(k, std::nullopt);
    sessions.store_clip(k, clip(std::string(k) + ".mp4"));
  }
  EXPECT_EQ(sessions.clear(), 3u);
  for (const char* k : {"a", "b", "c"}) EXPECT_FALSE(fs::exists(dir_ / (std::string(k) + ".mp4")));
  EXPECT_FALSE(sessions.lookup("a"));
  EXPECT_FALSE(sessions.register_session("a", std::nullopt).existed);
  // Poisoning comes last because clear() throws from here on.
  sessions.poison_for_testing();
  EXPECT_EQ(error_of([&] { sessions.clear(); }), "Studio preview session registry lock poisoned");
}

// A source's sound is asked once while the file stays as it is; a rewritten file (other size or
// time), a file that is gone and a probe that failed are asked again.
TEST(SourceSoundCache, AsksAgainOnlyWhenTheFileChanged) {
  const fs::path dir = fs::temp_directory_path() / ("tavro-sound-cache-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "a.mp4").string();
  std::ofstream(file) << "one";
  studio::SourceSoundCache cache;
  int asked = 0;
  bool answer = true;
  // The probe reads answer by reference, so flipping it shows whether a result is remembered or
  // newly asked.
  const auto probe = [&](const std::string&) {
    ++asked;
    return answer;
  };
  EXPECT_TRUE(cache.has_sound(file, probe));
  answer = false;
  // The remembered true is returned although the probe would now say false.
  EXPECT_TRUE(cache.has_sound(file, probe));
  EXPECT_EQ(asked, 1);

  std::ofstream(file) << "longer";  // another size
  EXPECT_FALSE(cache.has_sound(file, probe));
  EXPECT_EQ(asked, 2);
  answer = true;
  std::ofstream(file) << "others";  // the same size, a later time
  // "others" has six bytes like "longer", so only the time can reveal the change. It is pushed on
  // by 2 seconds because two quick writes may get the same timestamp.
  fs::last_write_time(file, fs::last_write_time(file) + 2s);
  EXPECT_TRUE(cache.has_sound(file, probe));
  EXPECT_EQ(asked, 3);

  const auto failing = [&](const std::string&) -> bool {
    ++asked;
    throw std::runtime_error("Failed to probe audio: no ffprobe");
  };
  const std::string other = (dir / "b.mp4").string();
  std::ofstream(other) << "b";
  // The exception reaches the caller and nothing is remembered: this is call 4, and the next line
  // asks again as call 5.
  EXPECT_EQ(error_of([&] { cache.has_sound(other, failing); }), "Failed to probe audio: no ffprobe");
  EXPECT_TRUE(cache.has_sound(other, probe));
  EXPECT_EQ(asked, 5);

  fs::remove(file);
  // With the file gone there is no size or time to compare, so both calls ask the probe and the
  // count goes from 5 to 7.
  cache.has_sound(file, probe);
  cache.has_sound(file, probe);
  EXPECT_EQ(asked, 7);
  fs::remove_all(dir);
}

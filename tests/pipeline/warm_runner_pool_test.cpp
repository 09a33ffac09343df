/*
 * Checks how warm runners are identified, reused and dropped. A key is built from a job and an
 * optional session; ensure finds or creates the entry for it, touch and mark_used then work by
 * that key, and clear empties the pool. Time comes from the fixture's own clock, so expiry is
 * tested to the millisecond without waiting.
 */
#include "core/pipeline/pipeline_error.h"
#include "core/pipeline/pipeline_job_factory.h"
#include "core/pipeline/warm_runner_pool.h"

#include <gtest/gtest.h>

using namespace tavro::pipeline;
using Clock = std::chrono::steady_clock;

namespace {

class PipelineWarmRunnerPool : public ::testing::Test {
 protected:
  // Read by the pool through the lambda below; time stands still until a test adds to it.
  Clock::time_point now = Clock::time_point(std::chrono::hours(1));
  WarmRunnerPool pool{[this] { return now; }};
};

}  // namespace

TEST_F(PipelineWarmRunnerPool, KeyHoldsTheTwelvePartsAndSession) {
  PipelineJob job = new_pipeline_job("in", "out", JobKind::ColorCorrection);
  // Unset text parts stay as empty fields between the bars, so every part keeps its position. A
  // session appends its own field even when its id is empty, as the second key shows.
  EXPECT_EQ(warm_runner_key(job, std::nullopt),
            "ColorCorrection|||1|false|0|false|false|||0|{\"cpu_priority\":\"normal\",\"vram_limit_pct\":0,"
            "\"ram_limit_mb\":0}");
  job.engine = "rife (trt)";
  job.model = "4.26";
  job.custom_payload = "{\"a\":1}";
  job.resource_limits = {tavro::types::CpuPriority::Low, 50, 4096};
  EXPECT_EQ(warm_runner_key(job, WarmRunnerSession{"", 0}),
            "ColorCorrection|rife (trt)|4.26|1|false|0|false|false||{\"a\":1}|0|{\"cpu_priority\":\"low\","
            "\"vram_limit_pct\":50,\"ram_limit_mb\":4096}|session=");
  // Output, tiles and FFmpeg parameters are not part of the key.
  PipelineJob other = job;
  other.output = "elsewhere.mkv";
  other.tile_width = 64;
  other.ffmpeg_params = "-crf 1";
  EXPECT_EQ(warm_runner_key(other, std::nullopt), warm_runner_key(job, std::nullopt));
}

TEST_F(PipelineWarmRunnerPool, EntriesArePreparedOnceAndExpireAtTheTimeout) {
  PipelineJob job = new_pipeline_job("in", "out", JobKind::Sharpening);
  WarmRunnerSession session{"s1", 500};  // acts as 1,000 ms
  auto first = pool.ensure(job, session);
  EXPECT_FALSE(first.reused);
  EXPECT_TRUE(pool.touch(first.key));
  pool.mark_used(first.key);
  // 999 ms is past the 500 asked for but inside the 1,000 that apply, so the entry is reused.
  now += std::chrono::milliseconds(999);
  auto second = pool.ensure(job, session);
  EXPECT_TRUE(second.reused);
  EXPECT_FALSE(pool.touch(second.key));
  now += std::chrono::milliseconds(1000);  // idle exactly the timeout: dropped
  auto third = pool.ensure(job, session);
  EXPECT_FALSE(third.reused);
  EXPECT_TRUE(pool.touch(third.key));
  EXPECT_EQ(pool.clear(), 1u);
  EXPECT_EQ(pool.clear(), 0u);
  try {
    pool.touch(third.key);
    FAIL();
  } catch (const PipelineError& e) {
    EXPECT_EQ(std::string(e.what()), "Warm runner '" + third.key + "' missing from pool");
  }
}

TEST_F(PipelineWarmRunnerPool, DefaultTimeoutWithoutSessionAndPoisonedLock) {
  PipelineJob a = new_pipeline_job("in", "out", JobKind::Upscaling);
  PipelineJob b = a;
  b.model = "other";
  pool.ensure(a, WarmRunnerSession{"x", 60'000});
  // One millisecond short of 45,000 and well inside the 60,000 of the first session, so adding b
  // does not drop a and clear counts two.
  now += std::chrono::milliseconds(44'999);
  pool.ensure(b, std::nullopt);  // 45,000 ms: the first entry is still young
  EXPECT_EQ(pool.clear(), 2u);
  pool.poison_for_testing();
  // The lock stays poisoned after the first error, so both calls must report it.
  for (auto call : std::vector<std::function<void()>>{[&] { pool.ensure(a, std::nullopt); },
                                                     [&] { pool.clear(); }}) {
    try {
      call();
      FAIL();
    } catch (const PipelineError& e) {
      EXPECT_STREQ(e.what(), "Warm runner pool lock poisoned");
    }
  }
}

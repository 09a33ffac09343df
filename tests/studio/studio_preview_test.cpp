// render_studio_preview through the command table: cold renders, session hits and misses, the
// frame at a segment's very end, cancel by run id.
#include "studio_fixture.h"

#include <gtest/gtest.h>

namespace tavro::studiotest {
namespace {

class StudioPreview : public StudioTest {
 protected:
  void SetUp() override {
    StudioTest::SetUp();
    clip_ = root() / "clip.mp4";
    make_clip(clip_, 100, false);
  }
  Json request(double time, Json extra = Json::object()) {
    Json p = plan({segment("a", clip_, 0, 4, 0, {effect("fx", "color_fix", 0, {{"customPluginParams", {{"wavelet_levels", 3}}}})})});
    Json r = {{"plan", p}, {"timelineTime", time}, {"warmRunnerIdleTimeoutMs", 45000}};
    r.update(extra);
    return {{"request", r}};
  }
  std::size_t preview_clips() {
    std::error_code ec;
    const fs::path dir = app_data() / ".tavro" / "cache" / "studio-preview";
    if (!fs::exists(dir, ec)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  fs::path clip_;
};

TEST_F(StudioPreview, TheSecondIdenticalRequestIsAnsweredFromTheSessionClip) {
  Answer cold = call("render_studio_preview", request(2.0, {{"runId", "p-1"}}));
  ASSERT_TRUE(cold.ok) << cold.text() << "\n" << ::testing::PrintToString(app.log_lines());
  EXPECT_EQ(cold.value["runId"], "p-1");
  EXPECT_EQ(cold.value["fromCache"], false);
  EXPECT_EQ(cold.value["warmHit"], false);
  EXPECT_EQ(cold.value["runnerReused"], false);
  EXPECT_EQ(cold.value["workerReuseCount"], 0);
  EXPECT_EQ(cold.value["processedStepCount"], 1);
  EXPECT_EQ(cold.value["timings"]["coldInitMs"], cold.value["renderMs"]);
  const std::string key = cold.value["runnerKey"];
  EXPECT_EQ(key.rfind("studio-preview-", 0), 0u);
  EXPECT_TRUE(fs::exists(cold.value["framePath"].get<std::string>()));
  EXPECT_TRUE(app.logged("[studio][preview-warm] miss_reason=key_not_found session=" + key + " reuse_count=0"));
  EXPECT_EQ(stage_names().back(), "run_completed");

  const auto stages_before = stages().size();
  Answer warm = call("render_studio_preview", request(2.0));
  ASSERT_TRUE(warm.ok) << warm.text();
  EXPECT_EQ(warm.value["fromCache"], true);
  EXPECT_EQ(warm.value["warmHit"], true);
  EXPECT_EQ(warm.value["runnerReused"], true);
  EXPECT_EQ(warm.value["workerReuseCount"], 1);
  EXPECT_EQ(warm.value["renderMs"], 0);
  EXPECT_EQ(warm.value["timings"]["executorMs"], 0);
  EXPECT_EQ(warm.value["timings"]["executor"],
            (Json{{"segmentExtractMs", 0}, {"probeMs", 0}, {"effectsMs", 0}, {"concatMs", 0}}));
  EXPECT_EQ(warm.value["runId"].get<std::string>().size(), 36u);
  EXPECT_EQ(stages().size(), stages_before);  // nothing rendered
  EXPECT_TRUE(app.logged("[studio][preview-warm] hit session=" + key + " reuse_count=1"));

  // Another time of the same chain: same session, already warm, rendered again.
  Answer other = call("render_studio_preview", request(3.0));
  ASSERT_TRUE(other.ok) << other.text();
  EXPECT_EQ(other.value["fromCache"], false);
  EXPECT_EQ(other.value["warmHit"], true);
  EXPECT_EQ(other.value["timings"]["coldInitMs"], 0);
  EXPECT_EQ(preview_clips(), 1u);  // the session keeps only its newest clip

  // The recorded clip vanished: "worker_dead", and a fresh render.
  for (const auto& e : fs::directory_iterator(app_data() / ".tavro" / "cache" / "studio-preview")) fs::remove(e.path());
  Answer dead = call("render_studio_preview", request(3.0));
  ASSERT_TRUE(dead.ok) << dead.text();
  EXPECT_EQ(dead.value["fromCache"], false);
  EXPECT_TRUE(app.logged_containing("[studio][preview-warm] miss_reason=worker_dead session=" + key));
}

TEST_F(StudioPreview, TheLastFrameOfASegmentIsARealFrame) {
  // At the segment's end the window is cut at the source end and the frame lies at the clip's end.
  Answer a = call("render_studio_preview", request(4.0, {{"warmRunnerEnabled", false}}));
  ASSERT_TRUE(a.ok) << a.text();
  const fs::path frame = a.value["framePath"].get<std::string>();
  EXPECT_GT(fs::file_size(frame), 0u);
  EXPECT_EQ(probe_entry(frame, "v:0", "stream=width,height"), "64,36");
  EXPECT_EQ(a.value["runnerKey"], nullptr);
  EXPECT_EQ(a.value["warmStartMs"], 0);
  EXPECT_EQ(preview_clips(), 0u);  // no session records it, so the clip is not kept
}

TEST_F(StudioPreview, FailuresBeforeRendering) {
  Answer none = call("render_studio_preview", request(9.0));
  EXPECT_EQ(none.error(), "No active segment at requested timeline time");

  auto guard = studio.runs.register_run("export-1");
  Answer busy = call("render_studio_preview", request(1.0, {{"runId", "export-1"}, {"applyEffects", false}}));
  EXPECT_EQ(busy.error(), "Studio run 'export-1' is already active");

  Json bad = request(1.0);
  bad["request"]["plan"]["projectId"] = "";
  EXPECT_EQ(call("render_studio_preview", bad).error(), "Invalid studio plan: Studio plan has empty projectId");
}

}  // namespace
}  // namespace tavro::studiotest

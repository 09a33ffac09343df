// render_studio_preview through the command table: cold renders, session hits and misses, the
// frame at a segment's very end, cancel by run id.
#include "studio_fixture.h"
#include "sync_watch.h"

#include "core/media/preview_frames.h"
#include "core/studio/plan_checks.h"
#include "core/studio/preview_keys.h"
#include "core/studio/preview_renderer.h"
#include "core/studio/segment_steps.h"
#include "core/pipeline/media_tools.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavro::studiotest {
namespace {

// The MD5 of a picture's decoded pixels.
std::string pixels_md5(const fs::path& picture) {
  pipeline::PathMediaTools tools;
  process::ChildCommand cmd = tools.ffmpeg_command();
  cmd.args({"-v", "error", "-i", picture.string(), "-f", "md5", "-"});
  const auto out = process::run_to_completion(std::move(cmd));
  EXPECT_TRUE(out.status.success()) << out.err;
  return out.out;
}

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
  // The still taken from the session's clip is the frame the render showed.
  EXPECT_EQ(pixels_md5(warm.value["framePath"].get<std::string>()),
            pixels_md5(cold.value["framePath"].get<std::string>()));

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

TEST_F(StudioPreview, TheStillIsTheFrameOfTheSameWindowRenderedAsAnExport) {
  // The preview renders its window the short way (no join); the still must be the frame the
  // export of that window shows at that time, in the middle of a segment and at its very end,
  // with and without sound in the source.
  const fs::path voiced = root() / "voiced.mp4";
  make_clip(voiced, 100, true);
  pipeline::PathMediaTools tools;
  int n = 0;
  for (const fs::path& source : {clip_, voiced}) {
    for (double time : {2.0, 4.0}) {
      SCOPED_TRACE(source.filename().string() + " at " + std::to_string(time));
      const Json fx = effect("fx", "color_fix", 0, {{"customPluginParams", {{"wavelet_levels", 3}}}});
      const Json whole = plan({segment("a", source, 0, 4, 0, {fx})});
      Answer a = call("render_studio_preview",
                      {{"request", {{"plan", whole}, {"timelineTime", time}, {"warmRunnerEnabled", false}}}});
      ASSERT_TRUE(a.ok) << a.text() << "\n" << ::testing::PrintToString(app.log_lines());

      const auto active = studio::find_active_segment(studio::parse_studio_plan(whole).segments, time);
      ASSERT_TRUE(active);
      const studio::PreviewWindow w = studio::preview_window(*active, time, 0.1);
      const fs::path dir = root() / ("export_" + std::to_string(n++));
      Answer e = call("run_studio_plan",
                      {{"request",
                        {{"plan", plan({segment("a", source, w.start, std::max(w.end, w.start + 0.001), 0, {fx})})},
                         {"outputDir", dir.string()},
                         {"ffmpegParams", studio::kPreviewFfmpegParams}}}});
      ASSERT_TRUE(e.ok) << e.text();
      const fs::path exported = e.value["outputPath"].get<std::string>();
      double seconds = std::max(w.source_time - w.start, 0.0);
      if (auto last = studio::last_frame_time(tools, exported); last && seconds > *last) seconds = *last;
      const media::SeekSplit seek = media::split_seek(seconds);
      const fs::path still = dir / "still.jpg";
      process::ChildCommand cmd = tools.ffmpeg_command();
      cmd.args({"-v", "error", "-y", "-ss", seek.input, "-i", exported.string(), "-ss", seek.output, "-an", "-sn", "-dn",
                "-frames:v", "1", "-q:v", "2", still.string()});
      ASSERT_TRUE(process::run_to_completion(std::move(cmd)).status.success());
      EXPECT_EQ(pixels_md5(a.value["framePath"].get<std::string>()), pixels_md5(still));
    }
  }
}

TEST_F(StudioPreview, AColdPreviewSyncsOnlyTheLedgerOfThePartialOutputs) {
  // The cache's bookkeeping (the run's ledger of its files, the step's parameters) need not outlast
  // a power cut and is written without syncing; only the ledger of the partial output being written,
  // which a later start settles, is synced (the file and its folder).
  SyncWatch watch;
  if (!watch.refused().empty()) GTEST_SKIP() << "seccomp refused: " << watch.refused();
  Answer cold = call("render_studio_preview", request(2.0));
  ASSERT_TRUE(cold.ok) << cold.text() << "\n" << ::testing::PrintToString(app.log_lines());
  EXPECT_EQ(cold.value["fromCache"], false);
  const auto synced = watch.synced();
  const fs::path partials = app_data() / ".tavro" / "partials";
  EXPECT_LE(synced.size(), 2u) << ::testing::PrintToString(synced);
  for (const auto& path : synced)
    EXPECT_TRUE(path == partials || path.parent_path() == partials) << path;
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

// run_studio_plan, validate_studio_plan and cancel_studio_run through the command table: real cuts,
// effect steps through the pipeline with the VSPipe stand-in, and real joins.
#include "studio_fixture.h"

#include "platform/process/run_to_completion.h"

#include "support/eventually.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavro::studiotest {

// The result is the bare value, or values parted by commas when several are asked for, such as
// "64,36". The exit status is not looked at: a stream that does not exist shows up as an empty
// text, which the caller's comparison then reports.
std::string probe_entry(const fs::path& file, const std::string& select, const std::string& entry) {
  process::ChildCommand cmd("ffprobe");
  cmd.args({"-v", "error", "-select_streams", select, "-show_entries", entry, "-of", "csv=p=0", file.string()});
  auto out = process::run_to_completion(std::move(cmd));
  std::string s = out.out;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ',')) s.pop_back();
  return s;
}

namespace {

using namespace std::chrono_literals;

class StudioRun : public StudioTest {
 protected:
  // Wraps a plan as the command expects it, with fixed fast encoder settings. Tests that need
  // another folder or encoder overwrite those fields in the returned JSON.
  Json request(Json p, const std::string& run_id = "run-1") {
    return {{"request",
             {{"plan", std::move(p)},
              {"runId", run_id},
              {"outputDir", (root() / "exports").string()},
              {"ffmpegParams", "-c:v libx264 -preset ultrafast -crf 30 -pix_fmt yuv420p"}}}};
  }
};

TEST_F(StudioRun, ThreeSegmentsWithEffectsBecomeOneFileWithTheirSound) {
  const fs::path voiced = root() / "voiced.mp4";
  const fs::path silent = root() / "silent.mp4";
  make_clip(voiced, 75, true);
  make_clip(silent, 75, false);
  // Listed out of timeline order; the middle one has no sound of its own. Each effect script
  // writes exactly the frames of its segment.
  script("color_fix.py", {{"frames", 25}, {"fps", "25/1"}, {"width", 64}, {"height", 36}});
  // These replace the scripts set up by the fixture. Both effects belong to segment a, which lasts
  // 1.0 s, so each writes 25 frames.
  script("chroma_key.py", {{"frames", 25}, {"fps", "25/1"}, {"width", 64}, {"height", 36}});
  // On the timeline a covers 0 to 1.0, b 1.0 to 1.8 and c 1.8 to 3.0, with no gaps. The effects of
  // a are listed in reverse of their order numbers, so both sortings are put to the test.
  Json p = plan({segment("c", voiced, 1.0, 2.2, 1.8),
                 segment("a", voiced, 0.0, 1.0, 0.0,
                         {effect("fx2", "chroma_key", 2, {{"customPluginParams", {{"tolerance", 0.3}}}}),
                          effect("fx1", "color_fix", 1)}),
                 segment("b", silent, 0.4, 1.2, 1.0)});

  Answer a = call("run_studio_plan", request(p));
  ASSERT_TRUE(a.ok) << a.text() << "\n" << ::testing::PrintToString(app.log_lines());
  // The name is a source clip's stem plus "_studio". The segment listed first and the one first on
  // the timeline both use voiced.mp4, so this does not tell which of them decides.
  const fs::path output = root() / "exports" / "voiced_studio.mp4";
  EXPECT_EQ(a.value["outputPath"], output.string());
  EXPECT_EQ(a.value["runId"], "run-1");
  EXPECT_EQ(a.value["segmentCount"], 3);
  EXPECT_EQ(a.value["processedStepCount"], 2);
  const Json& t = a.value["timings"];
  // The four phases lie inside the whole render and do not overlap, so their sum cannot exceed it;
  // the rest is unmeasured work between them.
  EXPECT_GE(a.value["renderMs"].get<std::uint64_t>(),
            t["segmentExtractMs"].get<std::uint64_t>() + t["probeMs"].get<std::uint64_t>() +
                t["effectsMs"].get<std::uint64_t>() + t["concatMs"].get<std::uint64_t>());

  // 1.0 s + 0.8 s + 1.2 s at 25 fps, with one continuous audio track of the same length.
  EXPECT_EQ(count_frames(output), 75);
  EXPECT_NEAR(std::stod(probe_entry(output, "v:0", "stream=duration")), 3.0, 0.05);
  EXPECT_EQ(probe_entry(output, "a:0", "stream=codec_name"), "aac");
  // The tolerance is wider than for video because AAC is coded in blocks of 1024 samples, about 21
  // ms at 48 kHz, and so cannot end exactly at 3.0 s.
  EXPECT_NEAR(std::stod(probe_entry(output, "a:0", "stream=duration")), 3.0, 0.1);
  EXPECT_GT(max_volume_db(output, 0.9), -30);  // segment a's tone survived its effect steps

  // Only segment a has steps, hence its two started and completed pairs. The segments b and c go
  // straight from started to completed.
  const std::vector<std::string> want{"run_started",     "segment_started",   "step_started",    "step_completed",
                                      "step_started",    "step_completed",    "segment_completed", "segment_started",
                                      "segment_completed", "segment_started", "segment_completed", "run_completed"};
  EXPECT_EQ(stage_names(), want);
  const auto s = stages();
  EXPECT_EQ(s.front(), (Json{{"runId", "run-1"}, {"stage", "run_started"}, {"elapsedMs", 0}, {"segmentCount", 3}}));
  // Elapsed time differs from run to run, so it is copied from the event itself. Comparing the
  // whole object also proves that the event carries no other fields.
  EXPECT_EQ(s[2], (Json{{"runId", "run-1"}, {"stage", "step_started"}, {"elapsedMs", s[2]["elapsedMs"]},
                        {"segmentIndex", 0}, {"segmentCount", 3}, {"stepIndex", 0}, {"stepCount", 2},
                        {"stepType", "color_fix"}}));  // order 1 runs before order 2
  EXPECT_EQ(s[4]["stepType"], "chroma_key");
  EXPECT_TRUE(s[3].contains("stageMs"));
  // Event 9 is the start of the third segment. Its stepCount counts that segment's steps, while
  // the closing event's stepCount below is the total for the run.
  EXPECT_EQ(s[9]["segmentIndex"], 2);
  EXPECT_EQ(s[9]["stepCount"], 0);
  EXPECT_EQ(s.back()["stepCount"], 2);
  EXPECT_EQ(s.back()["elapsedMs"], a.value["renderMs"]);
  // Log lines count from 1 and events from 0: this is the step reported with segmentIndex 0 and
  // stepIndex 1.
  EXPECT_TRUE(app.logged("[studio] running segment 1 effect 2 (chroma_key)"));

  EXPECT_TRUE(studio_cache_empty());
  // Exactly one entry in the folder means that no list file or partial output was left beside the
  // result.
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "exports"), fs::directory_iterator()), 1);
  EXPECT_FALSE(studio.runs.is_registered("run-1"));
}

TEST_F(StudioRun, SegmentsOfDifferentSizeAreReencodedToTheFirst) {
  const fs::path small = root() / "small.mp4";
  make_clip(small, 25, false);
  const fs::path big = root() / "big.mp4";
  {
    process::ChildCommand cmd("ffmpeg");
    cmd.args({"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=128x72:rate=25", "-frames:v", "25", "-c:v",
              "mpeg4", big.string()});
    ASSERT_TRUE(process::run_to_completion(std::move(cmd)).status.success());
  }
  // The export's own encoder settings give the effect step a different codec than the cuts.
  Json p = plan({segment("a", small, 0, 1, 0), segment("b", big, 0, 1, 1, {effect("fx", "color_fix", 0)})});
  Json r = request(p);
  r["request"]["ffmpegParams"] = "-c:v mpeg4 -q:v 5";
  // The effect runs on the segment at its own size, before the join, so the script must write
  // 128x72 and not the size of the final file.
  script("color_fix.py", {{"frames_per_input_second", 25}, {"fps", "25/1"}, {"width", 128}, {"height", 72}});
  Answer a = call("run_studio_plan", r);
  ASSERT_TRUE(a.ok) << a.text();
  const fs::path output = a.value["outputPath"];
  EXPECT_EQ(count_frames(output), 50);
  // The first segment on the timeline sets the size, so the larger second one is scaled down to
  // it.
  EXPECT_EQ(probe_entry(output, "v:0", "stream=width,height"), "64,36");
  // The join encodes with H.264 by itself; the mpeg4 settings of the request reach the effect step
  // but not this encode.
  EXPECT_EQ(probe_entry(output, "v:0", "stream=codec_name"), "h264");
}

TEST_F(StudioRun, OutputPlaceAndName) {
  const fs::path clip = root() / "a.mkv";
  make_clip(clip, 10, false);
  Json r = request(plan({segment("a", clip, 0, 0.4, 0)}));
  // A relative folder is resolved against the work directory, as the expected path below shows.
  // The source's .mkv ending is not carried over: the output is an .mp4.
  r["request"]["outputDir"] = "exports";
  Answer a = call("run_studio_plan", r);
  ASSERT_TRUE(a.ok) << a.text();
  EXPECT_EQ(a.value["outputPath"], (work_dir() / "exports" / "a_studio.mp4").string());
  EXPECT_EQ(stage_names(), (std::vector<std::string>{"run_started", "segment_started", "segment_completed", "run_completed"}));

  // A folder name of spaces alone counts as empty and is refused, not created. The same run id can
  // be used again here because the first run has ended.
  r["request"]["outputDir"] = "  ";
  a = call("run_studio_plan", r);
  EXPECT_EQ(a.error(), "Studio output directory is empty");
}

TEST_F(StudioRun, RefusedPlansRegisterNothing) {
  const fs::path clip = root() / "a.mp4";
  make_clip(clip, 10, false);
  // The plan gets two separate faults, a capitalised step type here and a wrong version on the
  // next line, to show that checking goes on after the first one.
  Json p = plan({segment("a", clip, 0, 0.4, 0, {effect("fx", "Upscaling", 0)})});
  p["version"] = 2;
  Answer a = call("run_studio_plan", request(p));
  // All the reasons are gathered and joined with "; ", so the caller sees both faults at once.
  EXPECT_EQ(a.error(),
            "Invalid studio plan: Unsupported studio plan version '2', expected '1'; Segment 0 effect 0 has unsupported "
            "step.type 'Upscaling'");
  // A refused plan emits no events at all, not even run_started or run_failed.
  EXPECT_TRUE(stages().empty());

  Answer v = call("validate_studio_plan", {{"request", {{"plan", p}}}});
  // For validation a bad plan is a normal answer and not a failed call: the command succeeds and
  // lists the same two reasons as data.
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.value["valid"], false);
  EXPECT_EQ(v.value["reasons"].size(), 2u);

  // A run id that another run holds is refused at once, and that run goes on.
  auto guard = studio.runs.register_run("busy");
  // Both faults are mended first, so that the id already in use is the only thing left to refuse.
  p["version"] = 1;
  p["segments"][0]["resolvedEffects"] = Json::array();
  a = call("run_studio_plan", request(p, "busy"));
  EXPECT_EQ(a.error(), "Studio run 'busy' is already active");
  // The refused request shares its id with the running one, so its failure must not set that run's
  // cancel flag.
  EXPECT_FALSE(guard.control()->cancelled.load());

  // Cancelling an unknown id is no error; the answer just says that nothing was cancelled.
  Answer c = call("cancel_studio_run", {{"request", {{"runId", "nobody"}}}});
  EXPECT_EQ(c.value, (Json{{"runId", "nobody"}, {"cancelled", false}}));
}

TEST_F(StudioRun, AFailingStepReportsFfmpegsOwnError) {
  const fs::path clip = root() / "a.mp4";
  make_clip(clip, 10, false);
  Json r = request(plan({segment("a", clip, 0, 0.4, 0, {effect("fx", "color_fix", 0)})}));
  // The cut does not use these settings but the effect step does, so the run gets as far as its
  // encoder before FFmpeg rejects the preset.
  r["request"]["ffmpegParams"] = "-c:v libx264 -preset nosuchpreset";
  Answer a = call("run_studio_plan", r);
  ASSERT_FALSE(a.ok);
  EXPECT_NE(a.error().find("nosuchpreset"), std::string::npos) << a.error();
  const auto s = stages();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back()["stage"], "run_failed");
  EXPECT_EQ(s.back()["message"], a.error());
  // Only completed steps are counted, and the single step failed.
  EXPECT_EQ(s.back()["stepCount"], 0);
  EXPECT_TRUE(studio_cache_empty());
  EXPECT_FALSE(fs::exists(root() / "exports" / "a_studio.mp4"));
}

TEST_F(StudioRun, CancelEndsTheRunningStepAndLeavesNothing) {
  const fs::path clip = root() / "a.mp4";
  make_clip(clip, 25, true);
  // The step hangs with a grandchild of its own until it is ended.
  script("color_fix.py", {{"fps", "25/1"}, {"hang_after_frames", 2}, {"spawn_grandchild", true}});
  Json p = plan({segment("a", clip, 0, 1, 0, {effect("fx", "color_fix", 0)}), segment("b", clip, 0, 0.5, 1)});

  Answer a;
  // The command blocks until the run ends, so it needs its own thread while this one watches the
  // events and cancels. The answer is written by that thread and may be read only after the join.
  std::thread runner([&] { a = call("run_studio_plan", request(p, "to-cancel")); });
  // The deadline keeps the test from waiting forever when the step never starts.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto names = stage_names();
    if (!names.empty() && names.back() == "step_started") break;
    std::this_thread::sleep_for(20ms);
  }
  // VSPipe, the step's grandchild and FFmpeg are all up before the cancel.
  ASSERT_TRUE(tavro::testing::eventually([&] { return live_children().size() >= 3; }))
      << ::testing::PrintToString(live_children());
  Answer c = call("cancel_studio_run", {{"request", {{"runId", "to-cancel"}}}});
  runner.join();
  EXPECT_EQ(c.value, (Json{{"runId", "to-cancel"}, {"cancelled", true}}));
  EXPECT_EQ(a.error(), "Studio run 'to-cancel' cancelled");
  const auto s = stages();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back()["stage"], "run_failed");
  EXPECT_EQ(s.back()["message"], "Studio run 'to-cancel' cancelled");
  // The step had started but not completed, so it does not count.
  EXPECT_EQ(s.back()["stepCount"], 0);
  // Ending the direct child would not be enough: the grandchild must be gone too by the time the
  // command has returned.
  EXPECT_EQ(live_children(), std::vector<std::string>{});
  EXPECT_TRUE(studio_cache_empty());
  std::error_code ec;
  EXPECT_FALSE(fs::exists(root() / "exports" / "a_studio.mp4", ec));
  // The id is free again.
  Answer again = call("cancel_studio_run", {{"request", {{"runId", "to-cancel"}}}});
  EXPECT_EQ(again.value["cancelled"], false);
}

}  // namespace
}  // namespace tavro::studiotest

// run_upscaling through the command table's handler: the real engine adapter and host over a fake
// runtime tree, the VSPipe stand-in and Debian's FFmpeg.
#include "jobs_test_support.h"

#include "core/pipeline/output_reservations.h"

#include <gtest/gtest.h>

using namespace tavro::jobstest;

namespace {

class JobsUpscaling : public JobsTest {
 protected:
  // The base set-up comes first, since the model file goes into the runtime tree of the test's own
  // folder.
  void SetUp() override {
    JobsTest::SetUp();
    model_file("tinymodel.onnx");
  }
  // A request for `input` with the model "tinymodel" on "realesrgan" with TensorRT.
  Json request(const fs::path& input, const std::string& output_dir = "out") {
    // A valid request that the tests change key by key. The output folder is relative and ends up
    // below work/, and the output name is built from stem, model and scale: clip.mp4 gives
    // out/clip_tinymodel_4x.mp4.
    return Json{{"input_file", input.string()},
                {"output_dir", output_dir},
                {"dimensions", {64, 36}},
                {"scale", 4},
                {"engine", "realesrgan"},
                {"backend", "tensorrt"},
                {"model", "tinymodel"},
                {"ffmpeg_params", "-c:v libx264 -preset ultrafast -crf 35"},
                {"extension", ".mp4"}};
  }
  // The esrgan script writes `frames` frames of 256x144 and records what it was given.
  fs::path scenario(int frames, Json extra = Json::object()) {
    fs::path record = root() / "vspipe-record.json";
    // The size matches the request: 64x36 at scale 4 is 256x144.
    Json s{{"frames", frames}, {"width", 256}, {"height", 144}, {"fps", "25/1"}, {"record_to", record.string()}};
    // Keys in `extra` replace the defaults above, or add to them, as the error keys of the failing
    // run do.
    s.update(extra);
    script("esrgan.py", s);
    return record;
  }
};

}  // namespace

TEST_F(JobsUpscaling, RunsTheJobThroughThePipelineAndRemovesItsCacheFolder) {
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 12, true);
  const fs::path record = scenario(12);

  Answer a = call("run_upscaling", {{"request", request(input)}});
  ASSERT_TRUE(a.ok) << a.text() << "\n" << ::testing::PrintToString(app.log_lines());
  EXPECT_EQ(a.value, "Upscaling complete");

  const fs::path output = work_dir() / "out" / "clip_tinymodel_4x.mp4";
  EXPECT_EQ(count_frames(output), 12);
  // Twelve frames at 25 fps last 0.48 s, so the 0.4 s that are measured lie inside the clip.
  EXPECT_GT(max_volume_db(output, 0.4), -30) << "the source's sound is muxed in";
  EXPECT_TRUE(job_folders().empty());
  // One job asks for exactly one prune.
  EXPECT_EQ(prune_requests, 1);
  EXPECT_EQ(app.log_lines().front(), "[tavro] Starting modular upscaling job...");

  const Json params = recorded_params(record);
  EXPECT_EQ(params["file"], input.string());
  EXPECT_EQ(params["scale"], 4);
  // The request names the model only; the script receives the full path of its .onnx file, and
  // "tensorrt" reaches it as "trt".
  EXPECT_EQ(params["onnx"], (models_dir() / "tinymodel.onnx").string());
  EXPECT_EQ(params["backend"], "trt");
}

// Two applications in one process: each one's jobs see only the output names its own jobs hold.
TEST_F(JobsUpscaling, AnotherApplicationsHeldOutputIsNotThisOnes) {
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 6, false);
  scenario(6);
  const fs::path output = work_dir() / "out" / "clip_tinymodel_4x.mp4";
  const fs::path beside = work_dir() / "out" / "clip_tinymodel_4x (2).mp4";
  FakeApp other;
  {
    // The other application holds the very name this job wants. Its register is a separate one, so
    // the job below still writes to the plain name and makes no "(2)" file.
    const tavro::pipeline::OutputReservation theirs(other.fresh.output_reservations, output, false);
    Answer a = call("run_upscaling", {{"request", request(input)}});
    ASSERT_TRUE(a.ok) << a.text() << "\n" << ::testing::PrintToString(app.log_lines());
    EXPECT_EQ(count_frames(output), 6);
    EXPECT_FALSE(fs::exists(beside));
  }
  // Now the name is held in this application's own register, and the hold lasts to the end of the
  // test, so the second job has to move to the "(2)" name.
  const tavro::pipeline::OutputReservation ours(app.fresh.output_reservations, output, false);
  Answer a = call("run_upscaling", {{"request", request(input)}});
  ASSERT_TRUE(a.ok) << a.text() << "\n" << ::testing::PrintToString(app.log_lines());
  EXPECT_EQ(count_frames(beside), 6);
  // Reserving the "(2)" name again gives the same path back, although the job's file is there: the
  // finished job no longer holds it, and the file alone does not push the reservation to another
  // name.
  EXPECT_EQ(tavro::pipeline::OutputReservation(app.fresh.output_reservations, beside, false).path(), beside)
      << "the job's hold ends with it";
}

TEST_F(JobsUpscaling, TrimmedGifWithADottedNameIsCutFromItsConversion) {
  const fs::path input = root() / "clip.gif";
  make_gif(input, 20);
  // The engine's frames at 25 fps for the cut's length.
  const fs::path record = scenario(30);
  Json r = request(input);
  r["trim_timestamps"] = "0-1";
  // The dot belongs to the name: ".mp4" is added after "My.Movie" and does not replace ".Movie".
  r["file_out"] = "My.Movie";

  Answer a = call("run_upscaling", {{"request", r}});
  ASSERT_TRUE(a.ok) << a.text() << "\n" << ::testing::PrintToString(app.log_lines());
  EXPECT_EQ(count_frames(work_dir() / "out" / "My.Movie.mp4"), 30);

  // The job's folder is gone by now, so only the recorded path is examined, not the file. It has
  // the form jobs/<job folder>/clip_trimmed.mkv.
  const fs::path job_input = recorded_params(record)["file"].get<std::string>();
  EXPECT_EQ(job_input.filename(), "clip_trimmed.mkv");
  EXPECT_EQ(job_input.parent_path().parent_path(), jobs_cache());
  EXPECT_TRUE(app.logged("[tavro] Converting GIF to video.."));
  EXPECT_TRUE(app.logged("[tavro] Trimming video with timestamps: 0-1"));
  EXPECT_TRUE(job_folders().empty());
}

TEST_F(JobsUpscaling, TrimmedJobKeepsTheSoundOfItsCut) {
  // Silent for the first second, a tone afterwards: a cut from 1 s must start with the tone.
  const fs::path input = root() / "late_tone.mp4";
  // Fifty frames at 25 fps last two seconds: one silent, one with the tone. The cut "1-2"
  // therefore holds 25 frames, as many as the scenario writes.
  make_clip(input, 50, true, 1.0);
  const fs::path record = scenario(25);
  Json r = request(input);
  r["trim_timestamps"] = "1-2";

  Answer a = call("run_upscaling", {{"request", r}});
  ASSERT_TRUE(a.ok) << a.text();
  // Sound taken from the start of the uncut source would be silent in these first 0.4 s and fail
  // here.
  EXPECT_GT(max_volume_db(work_dir() / "out" / "late_tone_tinymodel_4x.mp4", 0.4), -30);
  EXPECT_EQ(fs::path(recorded_params(record)["file"].get<std::string>()).filename(), "late_tone_trimmed.mkv");
}

TEST_F(JobsUpscaling, FailedRunQuotesTheChildrensLastLines) {
  // An upper-case GIF extension is not converted: the job reads the file itself.
  const fs::path input = root() / "clip.GIF";
  make_gif(input, 4);
  const fs::path record = scenario(4, {{"error_text", "CUDA out of memory"}, {"error_exit_code", 1}});

  Answer a = call("run_upscaling", {{"request", request(input)}});
  ASSERT_FALSE(a.ok);
  // The pipeline's own text already carries the prefix: it is not doubled.
  EXPECT_EQ(a.error().rfind("Pipeline failed: VSPipe exited without producing video output", 0), 0u) << a.error();
  EXPECT_EQ(a.error().find("Pipeline failed: Pipeline failed"), std::string::npos) << a.error();
  // The message quotes both ends of the pipe: FFmpeg's complaint about a stream without a usable
  // header, and below it VSPipe's stderr.
  EXPECT_NE(a.error().find("Header too large"), std::string::npos) << a.error();
  EXPECT_NE(a.error().find("vspipe_stderr=[CUDA out of memory]"), std::string::npos) << a.error();
  EXPECT_EQ(recorded_params(record)["file"], input.string());
  // A failed run leaves neither an output under the final name nor a job folder.
  EXPECT_FALSE(fs::exists(work_dir() / "out" / "clip_tinymodel_4x.mp4"));
  EXPECT_TRUE(job_folders().empty());
}

TEST_F(JobsUpscaling, RejectedRequestsAnswerTheirTextAndLeaveNothing) {
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 5, false);
  const fs::path record = scenario(5);
  const std::string prefix = "invalid args `request` for command `run_upscaling`: ";
  // Changes one key of an otherwise valid request, so a case can fail only for that value.
  auto with = [&](const char* key, Json value) {
    Json r = request(input);
    r[key] = std::move(value);
    return Json{{"request", r}};
  };
  // The prefix marks requests refused while their arguments are read. Scale -1 is no u32 and gets
  // it; scale 0 is a valid u32 and is refused later by the configuration check, without it. "5-"
  // has its dash, passes the format check and fails in the trimming itself. For the size limit,
  // 8192 times 4 is 32768, above the 16384 allowed for a side.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), prefix + "command run_upscaling missing required key request"},
      {{{"request", "x"}}, prefix + "invalid type: string \"x\", expected struct UpscalingRequest"},
      {{{"request", Json::array({input.string(), "out"})}},
       prefix + "invalid length 2, expected struct UpscalingRequest with 29 elements"},
      {with("scale", -1), prefix + "invalid value: integer `-1`, expected u32"},
      {with("trim_timestamps", "5"), "Invalid timestamp format. Expected 'start-end'"},
      {with("trim_timestamps", "1-2-3"), "Invalid timestamp format. Expected 'start-end'"},
      {with("trim_timestamps", "5-"), "Video trimming failed"},
      {with("scale", 0), "Upscaling configuration rejected: Invalid upscale factor 0 (must be >= 1)"},
      {with("dimensions", {8192, 8192}),
       "Upscaling configuration rejected: Requested output 32768x32768 (scale 4x) exceeds FFmpeg-safe limits "
       "(max side: 16384, max pixels: 268435456); reduce scale or set a lower max resolution."},
      {with("file_out", "../escape"), "Custom output filename cannot contain path separators"},
  };
  for (const auto& [payload, text] : cases) {
    Answer a = call("run_upscaling", payload);
    EXPECT_FALSE(a.ok) << payload;
    EXPECT_EQ(a.error(), text) << payload;
  }
  // Checked once after the loop, so a trace left by any of the cases shows up here.
  EXPECT_FALSE(fs::exists(record)) << "no run started";
  EXPECT_FALSE(fs::exists(work_dir() / "out"));
  EXPECT_TRUE(job_folders().empty());
}

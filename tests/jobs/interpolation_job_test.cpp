// The four interpolation commands through the command table's handler, with the real interpolation
// adapter over a fake runtime tree, the VSPipe stand-in and Debian's FFmpeg.
#include "jobs_test_support.h"

#include <gtest/gtest.h>

using namespace tavro::jobstest;

namespace {

class JobsInterpolation : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    // The requests below call the model rife-46; the file placed for it is rife_v4.6.onnx.
    model_file("rife_v4.6.onnx");
  }
  // A complete request that tests copy and alter. Its multi of 1 reaches the script as a factor of
  // 2, which is also the 2x in the output name.
  Json request(const fs::path& input) {
    return Json{{"input_file", input.string()},
                {"output_dir", (root() / "outdir").string()},
                {"model", "rife-46"},
                {"dimensions", {64, 36}},
                {"engine", "rife"},
                {"backend", "tensorrt"},
                {"fp16", true},
                {"streams", 1},
                {"scene_detection", false},
                {"frameskip", false},
                {"tiling", false},
                {"tile_width", 512},
                {"tile_height", 512},
                {"preview_enabled", false},
                {"ffmpeg_params", "-c:v libx264 -preset ultrafast -crf 35"},
                {"sensitivity", true},
                {"sensitivity_value", 0.25},
                {"multi", 1}};
  }
  fs::path scenario(int frames, Json extra = Json::object()) {
    fs::path record = root() / "vspipe-record.json";
    Json s{{"frames", frames}, {"record_to", record.string()}};
    s.update(extra);
    script("rife.py", s);
    return record;
  }
};

}  // namespace

TEST_F(JobsInterpolation, ConvertsAGifOfAnyCaseAndWritesAnMp4NamedAfterTheFactor) {
  const fs::path input = root() / "clip.GIF";
  make_gif(input, 6);
  // Twice the GIF's 10 fps: its six frames and the five between them.
  const fs::path record = scenario(11, {{"fps", "20/1"}});

  Answer a = call("run_rife_trt", {{"request", request(input)}});
  ASSERT_TRUE(a.ok) << a.text() << "\n" << ::testing::PrintToString(app.log_lines());
  EXPECT_EQ(a.value, "Interpolation complete");
  EXPECT_EQ(count_frames(root() / "outdir" / "clip_rife-46_2x.mp4"), 11);

  const std::vector<std::string> lines = app.log_lines();
  // Stops the test here if the log is short, since the copy of seven lines below would otherwise
  // read past the end.
  ASSERT_GE(lines.size(), 7u);
  const std::vector<std::string> debug(lines.begin(), lines.begin() + 7);
  EXPECT_EQ(debug, (std::vector<std::string>{
                       "[DEBUG] ========== INTERPOLATION JOB START ==========",
                       "[DEBUG] Request input_file: " + input.string(),
                       "[DEBUG] Request output_dir: " + (root() / "outdir").string(),
                       "[DEBUG] Request output_filename: None",
                       "[DEBUG] Request model: rife-46",
                       "[DEBUG] Request engine: rife",
                       "[DEBUG] Request backend: Some(\"tensorrt\")",
                   }));
  const Json params = recorded_params(record);
  // The script is not given the GIF itself but a converted clip.mkv. Going up two parents from it
  // must land on the jobs cache, so the file sits in a folder of its own there, whose name is left
  // open.
  const fs::path job_input = params["file"].get<std::string>();
  EXPECT_EQ(job_input.filename(), "clip.mkv");
  EXPECT_EQ(job_input.parent_path().parent_path(), jobs_cache());
  EXPECT_EQ(params["multi"], 2);
  EXPECT_EQ(params["sensitivity"], true);
  EXPECT_FLOAT_EQ(params["sensitivityValue"].get<float>(), 0.25f);
  // The converted clip is gone as well, since the job's folder is removed once the output is
  // written.
  EXPECT_TRUE(job_folders().empty());
}

TEST_F(JobsInterpolation, TheFourCommandsRunTheSameJob) {
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 4, false);
  const fs::path record = scenario(4, {{"error_text", "No such file or directory: model.onnx"}, {"error_exit_code", 1}});
  // Stays null until the first command has run, so that run sets the parameters the other three
  // must match exactly. All four share one record path, so it is read after each call, before the
  // next run can replace it.
  Json first;
  for (const char* command : {"run_rife_trt", "run_cain_trt", "run_gmfss_trt", "run_vfimamba"}) {
    Answer a = call(command, {{"request", request(input)}});
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this prefix.
    EXPECT_EQ(a.error().rfind("Interpolation failed: Pipeline failed: ", 0), 0u) << command << ": " << a.error();
    EXPECT_NE(a.error().find("vspipe_stderr=[No such file or directory: model.onnx]"), std::string::npos) << a.error();
    const Json params = recorded_params(record);
    if (first.is_null()) first = params;
    EXPECT_EQ(params, first) << command;
  }
}

TEST_F(JobsInterpolation, RejectedRequestsAnswerTheirText) {
  const fs::path one = root() / "one.mp4";
  make_clip(one, 1, false);
  const fs::path record = scenario(4);

  Answer a = call("run_cain_trt", {{"request", request(one)}});
  EXPECT_EQ(a.error(), "Interpolation requires at least 2 frames, but the selected clip has 1.");

  const fs::path three = root() / "three.mp4";
  make_clip(three, 3, false);
  Json named = request(three);
  // The literal holds C:\x. The log line quotes and escapes it, so it shows two backslashes inside
  // Some(...), while the missing name in the first test is logged as None.
  named["output_filename"] = "C:\\x";
  a = call("run_gmfss_trt", {{"request", named}});
  EXPECT_EQ(a.error(), "Custom output filename cannot contain path separators");
  EXPECT_TRUE(app.logged("[DEBUG] Request output_filename: Some(\"C:\\\\x\")"));

  // Two depths of bad arguments: first the request key itself is absent, then the request is there
  // but stops after input_file, and the answer names output_dir.
  a = call("run_vfimamba", Json::object());
  EXPECT_EQ(a.error(), "invalid args `request` for command `run_vfimamba`: command run_vfimamba missing required key request");
  a = call("run_rife_trt", {{"request", {{"input_file", one.string()}}}});
  EXPECT_EQ(a.error(), "invalid args `request` for command `run_rife_trt`: missing field `output_dir`");
  EXPECT_FALSE(fs::exists(record));
  EXPECT_TRUE(job_folders().empty());
}

// run_upscaling through the command table's handler: the real engine adapter and host over a fake
// runtime tree, the VSPipe stand-in and Debian's FFmpeg.
#include "jobs_test_support.h"

#include <gtest/gtest.h>

using namespace tavro::jobstest;

namespace {

class JobsUpscaling : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    model_file("tinymodel.onnx");
  }
  // A request for `input` with the model "tinymodel" on "realesrgan" with TensorRT.
  Json request(const fs::path& input, const std::string& output_dir = "out") {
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
    Json s{{"frames", frames}, {"width", 256}, {"height", 144}, {"fps", "25/1"}, {"record_to", record.string()}};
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
  EXPECT_GT(max_volume_db(output, 0.4), -30) << "the source's sound is muxed in";
  EXPECT_TRUE(job_folders().empty());
  EXPECT_EQ(prune_requests, 1);
  EXPECT_EQ(app.log_lines().front(), "[tavro] Starting modular upscaling job...");

  const Json params = recorded_params(record);
  EXPECT_EQ(params["file"], input.string());
  EXPECT_EQ(params["scale"], 4);
  EXPECT_EQ(params["onnx"], (models_dir() / "tinymodel.onnx").string());
  EXPECT_EQ(params["backend"], "trt");
}

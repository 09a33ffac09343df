#include "core/engine/model_presence.h"

#include "core/engine/adapter_support.h"
#include "core/engine/restoration_engine_script.h"
#include "core/engine/upscaling_engine_script.h"
#include "fake_engine_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro::engine {
namespace {

// What a picker learns about a model before any job runs: found where the adapter would search,
// missing where the adapter's search would fail the job, unknown where the script finds its own.
TEST(ModelPresence, FollowsTheAdaptersSearch) {
  testing::FakeEngineHost host;
  host.model("dpir/drunet_color.onnx");
  host.model("cain/rvpv1.onnx");
  host.model("esrgan/animevideov3.onnx");
  host.tree.file("appdata/marketplace-models/Rided_H264_SCUNet.onnx");
  // Model files outside the engine's own folder: in the marketplace folder, and in another engine's
  // folder of the resource folder's model root.
  host.tree.file("appdata/marketplace-models/2x-AnimeSharpV3-fp16.onnx");
  host.tree.file("res/models/other/1x_Mine.onnx");
  const models::ModelPlaces places = model_places(host);

  struct Case {
    const char* operation;
    const char* engine;
    const char* model;
    ModelPresence expected;
  };
  const std::vector<Case> cases{
      {"restoration", "dpir", "denoise", ModelPresence::OnDisk},
      {"restoration", "dpir-trt", "deblock", ModelPresence::Missing},
      {"restoration", "dpir", "drunet_gray.onnx", ModelPresence::Missing},
      {"restoration", "scunet", "denoise-sharpen", ModelPresence::OnDisk},  // in the marketplace folder
      {"restoration", "fmnet", "fmnet", ModelPresence::Unknown},
      {"restoration", "deepdeband", "deepdeband", ModelPresence::Unknown},
      {"interpolation", "cain", "rvp-v1", ModelPresence::OnDisk},
      {"interpolation", "cain-ncnn", "rvp-v2", ModelPresence::Missing},
      {"interpolation", "rife", "rife-426", ModelPresence::Unknown},
      {"interpolation", "gmfss", "gmf-union", ModelPresence::Unknown},
      {"upscaling", "esrgan", "esrgan", ModelPresence::OnDisk},
      {"upscaling", "esrgan", "animevideov3_fp16.onnx", ModelPresence::Missing},
      {"upscaling", "esrgan", "2x-AnimeSharpV3-fp16.onnx", ModelPresence::OnDisk},
      {"upscaling", "esrgan-pytorch", "2x-AnimeSharpV3.pth", ModelPresence::Unknown},
      {"restoration", "dpir", "1x_Mine.onnx", ModelPresence::OnDisk},
      {"upscaling", "realbasicvsr", "realbasicvsr", ModelPresence::Missing},
      {"upscaling", "realbasicvsr-pytorch", "realbasicvsr", ModelPresence::Unknown},
      {"upscaling", "realbasicvsr (pytorch-cuda)", "realbasicvsr", ModelPresence::Unknown},
      {"upscaling", "realbasicvsr (cpu)", "realbasicvsr", ModelPresence::Missing},
      {"upscaling", "anime4k", "anime4k-a", ModelPresence::Unknown},
      {"upscaling", "community:sharp", "m", ModelPresence::Unknown},
      {"upscaling", "esrgan", "/models/mine.onnx", ModelPresence::Unknown},
      {"upscaling", "esrgan", "", ModelPresence::Unknown},
      {"effects", "esrgan", "esrgan", ModelPresence::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model_presence(places, c.operation, c.engine, c.model), c.expected)
        << c.operation << " " << c.engine << " " << c.model;
  }
}

// A model file name is answered by the search the job's adapter runs: found wherever the job would
// find it, missing exactly where the job fails for want of it.
TEST(ModelPresence, AModelFileIsOnDiskExactlyWhenTheJobFindsIt) {
  testing::FakeEngineHost host;
  host.script("esrgan.py");
  host.script("dpir.py");
  host.model("esrgan/animevideov3.onnx");
  host.tree.file("appdata/marketplace-models/2x-AnimeSharpV3-fp16.onnx");
  host.tree.file("res/models/other/1x_Mine.onnx");
  const models::ModelPlaces places = model_places(host);
  const UpscalingEngineScript upscaling;
  const RestorationEngineScript restoration;
  ::testing::internal::CaptureStderr();

  struct Case {
    const char* engine;
    const char* model;
    bool on_disk;
  };
  const std::vector<Case> upscaling_cases{{"esrgan", "animevideov3.onnx", true},
                                          {"esrgan", "2x-AnimeSharpV3-fp16.onnx", true},
                                          {"esrgan", "animevideov3_fp16.onnx", false},
                                          {"esrgan-ncnn", "1x_Mine.onnx", true}};
  for (const Case& c : upscaling_cases) {
    // The page sends an upscaling model both as the model and as the custom model.
    const std::string error =
        testing::resolve_error(upscaling, host, testing::engine_job(JobKind::Upscaling, c.engine, c.model, c.model));
    EXPECT_EQ(model_presence(places, "upscaling", c.engine, c.model),
              c.on_disk ? ModelPresence::OnDisk : ModelPresence::Missing)
        << c.engine << " " << c.model;
    EXPECT_EQ(error == "(no error)", c.on_disk) << c.engine << " " << c.model << ": " << error;
  }
  const std::vector<Case> restoration_cases{{"dpir", "1x_Mine.onnx", true},
                                            {"dpir", "2x-AnimeSharpV3-fp16.onnx", true},
                                            {"dpir-trt", "drunet_gray.onnx", false}};
  for (const Case& c : restoration_cases) {
    const std::string error =
        testing::resolve_error(restoration, host, testing::engine_job(JobKind::Restoration, c.engine, c.model));
    EXPECT_EQ(model_presence(places, "restoration", c.engine, c.model),
              c.on_disk ? ModelPresence::OnDisk : ModelPresence::Missing)
        << c.engine << " " << c.model;
    EXPECT_EQ(error == "(no error)", c.on_disk) << c.engine << " " << c.model << ": " << error;
  }
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace tavro::engine

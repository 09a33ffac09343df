#include "core/engine/model_presence.h"

#include "core/engine/adapter_support.h"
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

}  // namespace
}  // namespace tavro::engine

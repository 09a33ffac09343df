/*
 * Checks how the restoration adapter turns a job into model and engine paths and then into the
 * script's JSON parameters. Some engines must find their model file on disk, while others pass a
 * mapped name on without a search. Strength goes through a separate function that turns an
 * optional float into a whole percentage, and that function is tested by itself.
 */
#include "core/engine/restoration_engine_script.h"

#include "fake_engine_host.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavro::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class EngineRestoration : public testing::EngineScriptTest<RestorationEngineScript, JobKind::Restoration> {
 protected:
  EngineRestoration() : EngineScriptTest({"dpir.py", "fmnet.py", "deepdeband.py", "scunet.py", "community.py"}) {}
};

TEST_F(EngineRestoration, DpirModelAndItsParameterDocument) {
  fs::path model = host.model("dpir/drunet_color.onnx");
  // "Denoise" finds drunet_color.onnx despite its capital, but the document below keeps the job's
  // spelling.
  PipelineJob j = job("dpir-trt", "Denoise");
  j.strength = 25.0f;
  ResolvedEngineScript r = adapter.resolve_script(host, j);
  EXPECT_EQ(r.script_path, host.tree / "res/inference/dpir.py");
  EXPECT_EQ(r.model_path, model);
  EXPECT_EQ(r.engine_path, host.engine_dir() / "drunet_color_fp32_trt_10.14.1.engine");

  json params = adapter.build_script_params(host, j, r);
  // Comparing text also pins number types: strength must be the integer 25, as a float would be
  // written 25.0.
  EXPECT_EQ(params.dump(), R"({"backend":"trt","engine":")" + r.engine_path.string() +
                               R"(","engineName":"dpir-trt","file":"/clips/in.mp4","framerate":0,"maxResolution":0,)"
                               R"("model":"Denoise","streams":1,"strength":25})");
}

TEST_F(EngineRestoration, ResolutionTable) {
  struct Case {
    std::string name;
    PipelineJob job;
    fs::path model;
    std::string engine_file;
  };
  PipelineJob half = job("dpir", "x", "/m/dpir.onnx");
  half.fp16 = true;
  // An empty engine_file means that no engine path is expected. The engine file name says trt even
  // for "dpir-pytorch", so it does not tell which backend runs.
  const std::vector<Case> cases{
      {"fmnet takes the mapped name without search", job("fmnet", "fmnet"), "fmnet.onnx",
       "fmnet_fp32_trt_10.14.1.engine"},
      {"deepdeband takes a custom name mapped", job("deepdeband", "x", "deepdeband"), "deepdeband.onnx",
       "deepdeband_fp32_trt_10.14.1.engine"},
      {"custom .pth path becomes .onnx even for pytorch", job("dpir-pytorch", "x", "C:\\m\\x.pth"), "C:\\m\\x.onnx",
       "x_fp32_trt_10.14.1.engine"},
      {"relative backslash path is taken without search", job("dpir", "x", "models\\x.pth"), "models\\x.onnx",
       "x_fp32_trt_10.14.1.engine"},
      {"fp16 names the engine file", half, "/m/dpir.onnx", "dpir_fp16_trt_10.14.1.engine"},
      {"community engine", job("community:clean", "m"), "m", ""},
  };
  for (const Case& c : cases) {
    ResolvedEngineScript r = adapter.resolve_script(host, c.job);
    EXPECT_EQ(r.model_path, c.model) << c.name;
    EXPECT_EQ(r.engine_path, c.engine_file.empty() ? fs::path() : host.engine_dir() / c.engine_file) << c.name;
  }
}

TEST_F(EngineRestoration, MissingModelsFailWhateverTheBackend) {
  EXPECT_EQ(error_of(job("dpir", "deblock")), "Model file not found: deblock. Download it on the Models page, or choose another model.");
  // A PyTorch backend does not excuse a missing file here; the search runs all the same.
  EXPECT_EQ(error_of(job("dpir-pytorch", "deblock")), "Model file not found: deblock. Download it on the Models page, or choose another model.");
  // A custom name replaces the model, so the message quotes "custom-name" and not "x".
  EXPECT_EQ(error_of(job("scunet", "x", "custom-name")), "Model file not found: custom-name. Download it on the Models page, or choose another model.");
}

TEST_F(EngineRestoration, StrengthIsAPercentageRoundedAndLimited) {
  struct Case {
    std::optional<float> strength;
    std::uint32_t sent;
  };
  // No strength means 25. Halves round up, so 12.5 gives 13 and 0.5 gives 1, where rounding to
  // even would give 12 and 0. Results are limited to 0 through 100. NaN must become 0 explicitly,
  // because converting it to an integer is undefined in C++.
  const Case cases[] = {{std::nullopt, 25}, {25.0f, 25},   {50.0f, 50},   {15.0f, 15},
                        {33.3f, 33},        {12.5f, 13},   {170.0f, 100}, {250.0f, 100},
                        {-20.0f, 0},        {0.5f, 1},     {std::numeric_limits<float>::quiet_NaN(), 0}};
  // The -1 only labels the unset case in a failure message; the function itself receives the empty
  // optional.
  for (const Case& c : cases) EXPECT_EQ(restoration_strength(c.strength), c.sent) << c.strength.value_or(-1);
}

}  // namespace
}  // namespace tavro::engine

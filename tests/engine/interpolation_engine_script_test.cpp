/*
 * Runs the interpolation adapter over a fake host and checks both of its steps. Resolution turns a
 * job into script, model and engine paths, and the parameter step then turns the same job and that
 * result into the JSON document for the script. The engine decides how the model is treated:
 * passed on as text, mapped to another name, or mapped and searched for on disk. The tests
 * therefore go engine by engine.
 */
#include "core/engine/interpolation_engine_script.h"

#include "fake_engine_host.h"

#include <gtest/gtest.h>

namespace tavro::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class EngineInterpolation : public testing::EngineScriptTest<InterpolationEngineScript, JobKind::Interpolation> {
 protected:
  // The base fixture creates these scripts as empty files before a test body runs, so resolution
  // can find them without any real inference code.
  EngineInterpolation() : EngineScriptTest({"rife.py", "gmfss.py", "vfimamba.py", "cain.py", "community.py"}) {}
};

TEST_F(EngineInterpolation, RifeTakesTheModelTextAndItsParameterDocument) {
  PipelineJob j = job("rife (trt)", "rife-46");
  j.fp16 = true;
  j.scale = 2;
  ResolvedEngineScript r = adapter.resolve_script(host, j);
  EXPECT_EQ(r.script_path, host.tree / "res/inference/rife.py");
  EXPECT_EQ(r.model_path, "rife-46");
  // The engine file name carries the model text, the precision and a version, so the same model at
  // fp16 and fp32 gets separate files.
  EXPECT_EQ(r.engine_path, host.engine_dir() / "interp_rife-46_fp16_10.14.1.engine");

  json params = adapter.build_script_params(host, j, r);
  // The whole document is compared, so an added, missing or renamed key fails the test. The
  // thresholds are doubles: a float 0.001 widened to double would not compare equal.
  json expected = {{"backend", "trt"},
                   {"dedupMode", "off"},
                   {"dedupThreshold", 0.001},
                   {"engine", r.engine_path.string()},
                   {"engineName", "rife (trt)"},
                   {"file", "/clips/in.mp4"},
                   {"gpu", 0},
                   {"halfPrecision", true},
                   {"loop", false},
                   {"maxResolution", 0},
                   {"mlSceneDetection", false},
                   {"model", "rife-46"},
                   {"multi", 2},
                   {"onnx", "rife-46"},
                   {"rife_tta", false},
                   {"rife_uhd", false},
                   {"sc", false},
                   {"sceneModel", ""},
                   {"sensitivity", false},
                   {"sensitivityValue", 0.1},
                   {"skip", false},
                   {"streams", 1}};
  EXPECT_EQ(params, expected);
  std::string text = params.dump();
  // The JSON library keeps object keys sorted by default, which puts "backend" first and "streams"
  // last.
  EXPECT_TRUE(text.starts_with(R"({"backend":"trt")"));
  EXPECT_TRUE(text.ends_with(R"("streams":1})"));
}

TEST_F(EngineInterpolation, EngineSpecificModelsAndMembers) {
  PipelineJob gmfss = job("gmfss-trt", "gmf-union", "/ignored.onnx");
  ResolvedEngineScript r = adapter.resolve_script(host, gmfss);
  EXPECT_EQ(r.model_path, "GMFSS - Union") << "mapped, not searched; the custom model is ignored";
  json params = adapter.build_script_params(host, gmfss, r);
  EXPECT_EQ(params["model"], "GMFSS - Union");
  EXPECT_EQ(params["trt"], true);
  EXPECT_TRUE(params.dump().ends_with(R"("trt":true})"));
  // Plain "gmfss" names no backend, so the flag follows the GPU answer: without an NVIDIA GPU the
  // backend is not trt and the flag turns false. The earlier resolution is reused because only the
  // parameters are under test.
  host.nvidia = false;
  EXPECT_EQ(adapter.build_script_params(host, job("gmfss", "gmf-union"), r)["trt"], false);

  PipelineJob mamba = job("vfimamba", "vfimamba-s");
  r = adapter.resolve_script(host, mamba);
  params = adapter.build_script_params(host, mamba, r);
  EXPECT_EQ(params["onnx"], "VFIMamba_S");
  EXPECT_EQ(params["model"], "VFIMamba_S");
  EXPECT_FALSE(params.contains("trt"));

  EXPECT_EQ(adapter.resolve_script(host, job("rife", "rife-46", "/m/net.pth")).model_path, "rife-46");
}

TEST_F(EngineInterpolation, SearchingEnginesMapSearchOrTakeACustomPath) {
  // The message repeats the name the job asked for, "rvp-v2", although the file searched for is
  // "rvpv2.onnx".
  EXPECT_EQ(error_of(job("cain", "rvp-v2")), "Model file not found: rvp-v2. Download it on the Models page, or choose another model.");
  fs::path found = host.model("cain/rvpv2.onnx");
  EXPECT_EQ(adapter.resolve_script(host, job("cain", "rvp-v2")).model_path, found);
  // A custom model with a folder part is taken without a search, and its .pth ending becomes
  // .onnx. Backslashes count as separators on every platform.
  EXPECT_EQ(adapter.resolve_script(host, job("cain", "rvp-v2", "C:\\models\\net.pth")).model_path,
            "C:\\models\\net.onnx");
  EXPECT_EQ(adapter.resolve_script(host, job("cain", "rvp-v2", "/models/net.pth")).model_path, "/models/net.onnx");
  EXPECT_EQ(error_of(job("cain", "rvp-v2", "net.pth")), "Model file not found: net.pth. Download it on the Models page, or choose another model.");
  // A bare custom name is searched for as it stands, so here the .pth ending is kept.
  fs::path net = host.model("net.pth");
  EXPECT_EQ(adapter.resolve_script(host, job("cain", "rvp-v2", "net.pth")).model_path, net);
}

TEST_F(EngineInterpolation, CommunityEngines) {
  ResolvedEngineScript r = adapter.resolve_script(host, job("community:mynet", "m"));
  EXPECT_EQ(r.script_path, host.tree / "res/inference/community.py");
  EXPECT_EQ(r.model_path, "m");
  // Community engines get no engine file; the empty path reaches the document as an empty string.
  EXPECT_EQ(r.engine_path, fs::path());
  EXPECT_EQ(adapter.build_script_params(host, job("community:mynet", "m"), r)["engine"], "");
  EXPECT_EQ(adapter.resolve_script(host, job("community:mynet", "m", "/x/c.onnx")).model_path, "/x/c.onnx");
}

TEST_F(EngineInterpolation, MultiplierAndSensitivity) {
  ResolvedEngineScript r = adapter.resolve_script(host, job("rife", "rife-4"));
  // Multipliers below 2 are raised to 2, since 0 and 1 would add no frames; 3 and 4 pass
  // unchanged.
  for (auto [scale, multi] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}}) {
    PipelineJob j = job("rife", "rife-4");
    j.scale = scale;
    EXPECT_EQ(adapter.build_script_params(host, j, r)["multi"], multi) << scale;
  }
  PipelineJob j = job("rife", "rife-4");
  // Setting a strength turns sensitivity on. 0.25 is exact in binary, so the float survives the
  // change to double and can be compared for equality.
  j.strength = 0.25f;
  json params = adapter.build_script_params(host, j, r);
  EXPECT_EQ(params["sensitivity"], true);
  EXPECT_EQ(params["sensitivityValue"], 0.25);
}

// The spelling of the model counts, case included, so a cached engine file is not shared between
// "rife-46" and "RIFE-46".
TEST_F(EngineInterpolation, TwoSpellingsOfOneModelUseTwoEngineFiles) {
  EXPECT_NE(adapter.resolve_script(host, job("rife", "rife-46")).engine_path,
            adapter.resolve_script(host, job("rife", "RIFE-46")).engine_path);
}

}  // namespace
}  // namespace tavro::engine

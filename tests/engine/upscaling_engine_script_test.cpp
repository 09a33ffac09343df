/*
 * Checks how an upscaling job becomes a script path, a model path and an engine path, and then the
 * JSON parameters handed to that script. Each test lays files into the fake host's tree and fills
 * in a job. It then calls resolve and, where the parameters matter, passes the same job with the
 * resolved paths to build_script_params. Files must be in place before resolve runs, because the
 * answer depends on what exists at that moment. Failures are compared as whole messages.
 */
#include "core/engine/upscaling_engine_script.h"

#include "fake_engine_host.h"

#include <gtest/gtest.h>

namespace tavro::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class EngineUpscaling : public testing::EngineScriptTest<UpscalingEngineScript, JobKind::Upscaling> {
 protected:
  // Jobs below expect to find these scripts; cugan.py is left out, and the failure test relies on
  // its absence.
  EngineUpscaling() : EngineScriptTest({"esrgan.py", "anime4k.py", "community.py"}) {}
  // Only joins the path. No test creates the engine file, so an engine path is expected whether or
  // not anything exists there.
  fs::path engine_file(const std::string& name) const { return host.engine_dir() / name; }
};

TEST_F(EngineUpscaling, ModelFoundByMappedNameAndItsParameterDocument) {
  // The file name is lower case while the job says AnimeVideoV3, so the lookup has to map the name
  // first.
  fs::path model = host.model("esrgan/animevideov3.onnx");
  PipelineJob j = job("RealESRGAN-trt", "AnimeVideoV3");
  j.scale = 4;
  j.streams = 2;
  j.device_id = 1;
  j.tiling = true;
  ResolvedEngineScript r = resolve(j);
  EXPECT_EQ(r.script_path, host.tree / "res/inference/esrgan.py");
  EXPECT_EQ(r.model_path, model);
  // The name is built from the model's stem, the precision and the tile size: fp16 is unset, which
  // gives fp32, and the untouched tile size gives 512x512.
  EXPECT_EQ(r.engine_path, engine_file("animevideov3-fp32_512x512_trt_10.14.1.engine"));

  json params = adapter.build_script_params(host, j, r);
  // Compared as a whole, so an extra member fails as surely as a missing one. Members the test
  // never sets, such as frameskip and the tile sizes, show the job's defaults.
  json expected = {{"backend", "trt"},
                   {"engine", r.engine_path.string()},
                   {"engineName", "RealESRGAN-trt"},
                   {"experimentalSpandrelDirect", false},
                   {"file", "/clips/in.mp4"},
                   {"fp16", false},
                   {"frameskip", false},
                   {"gpu", 1},
                   {"maxResolution", 0},
                   {"onnx", model.string()},
                   {"scale", 4},
                   {"streams", 2},
                   {"tileHeight", 512},
                   {"tileWidth", 512},
                   {"tiling", true}};
  EXPECT_EQ(params, expected);
  // Equality ignores the order of members, so the text is checked separately.
  EXPECT_TRUE(params.dump().starts_with(R"({"backend":"trt","engine":)")) << "members in key order";
}

TEST_F(EngineUpscaling, ResolutionTable) {
  host.model("esrgan/esrgan.pth");
  fs::path absolute = host.tree.file("custom/x.pth");
  struct Case {
    std::string name;
    PipelineJob job;
    fs::path model;
    std::string engine_file;  // empty: none
  };
  PipelineJob fp16 = job("esrgan-trt", "", absolute.string());
  fp16.fp16 = true;
  fp16.tile_width = 256;
  fp16.tile_height = 384;
  // For trt only a lower-case .pth ending turns into .onnx, and the new file need not exist:
  // custom/x.pth is on disk, custom/x.onnx is not. The Windows rows also expect the stem x from
  // C:\models\x.pth, although a POSIX fs::path does not split at backslashes.
  const std::vector<Case> cases{
      {"community engine takes the model text as it is", job("Community:MyNet (trt)", "not/here"), "not/here", ""},
      {"community engine prefers the custom model", job("community:mynet", "m", "/x/y.onnx"), "/x/y.onnx", ""},
      {"pytorch backend falls back to the engine id's .pth", job("esrgan-pytorch-cuda", "ghost"),
       host.tree / "local/tavro/external/models/esrgan/esrgan.pth", "esrgan-fp32_512x512_trt_10.14.1.engine"},
      {"absolute custom .pth becomes its .onnx for trt", job("esrgan-trt", "", absolute.string()),
       host.tree / "custom/x.onnx", "x-fp32_512x512_trt_10.14.1.engine"},
      {"custom .pth stays for pytorch", job("esrgan-pytorch", "", absolute.string()), absolute,
       "x-fp32_512x512_trt_10.14.1.engine"},
      {"upper-case PTH is not replaced", job("esrgan-trt", "", "C:\\models\\x.PTH"), "C:\\models\\x.PTH",
       "x-fp32_512x512_trt_10.14.1.engine"},
      {"windows path .pth becomes .onnx", job("esrgan-trt", "", "C:\\models\\x.pth"), "C:\\models\\x.onnx",
       "x-fp32_512x512_trt_10.14.1.engine"},
      {"anime4k takes the mapped name without search", job("anime4k", "anime4k"), "anime4k.onnx",
       "anime4k-fp32_512x512_trt_10.14.1.engine"},
      {"precision and tile size name the engine file", fp16, host.tree / "custom/x.onnx",
       "x-fp16_256x384_trt_10.14.1.engine"},
  };
  for (const Case& c : cases) {
    ResolvedEngineScript r = resolve(c.job);
    EXPECT_EQ(r.model_path, c.model) << c.name;
    // An empty name must compare with an empty path; joining it to the engine folder would give
    // the folder itself.
    EXPECT_EQ(r.engine_path, c.engine_file.empty() ? fs::path() : engine_file(c.engine_file)) << c.name;
  }
  // Order matters here: the shared community.py answers only until mynet.py exists, after which
  // the same job resolves to its own script.
  EXPECT_EQ(resolve(job("community:mynet", "m")).script_path, host.tree / "res/inference/community.py");
  host.script("mynet.py");
  EXPECT_EQ(resolve(job("community:mynet", "m")).script_path, host.tree / "res/inference/mynet.py");
  // The member stays in the document as an empty string. Were it left out, operator[] would yield
  // null, which differs from "".
  EXPECT_EQ(adapter.build_script_params(host, job("community:mynet", "m"), resolve(job("community:mynet", "m")))["engine"],
            "");
}

TEST_F(EngineUpscaling, PytorchBackendWithoutAnyFilePassesTheModelTextOn) {
  // Unlike the table above, no esrgan.pth is on disk here, so there is nothing to fall back to.
  EXPECT_EQ(resolve(job("esrgan-pytorch-cuda", "ghost")).model_path, "ghost");
  EXPECT_EQ(resolve(job("esrgan-pytorch", "", "ghost")).model_path, "ghost");
}

TEST_F(EngineUpscaling, FailuresNameTheModelAsTheJobGaveIt) {
  EXPECT_EQ(error_of(job("RealESRGAN-trt", "AnimeVideoV3")), "Model file not found: AnimeVideoV3. Download it on the Models page, or choose another model.");
  EXPECT_EQ(error_of(job("esrgan-trt", "m", "models/x.pth")), "Model file not found: models/x.pth. Download it on the Models page, or choose another model.")
      << "forward slashes without a leading '/' name a model, not a path";
  EXPECT_EQ(error_of(job("esrgan-trt", "", "")), "Model file not found: . Download it on the Models page, or choose another model.");
  // The model x is missing as well, so this message shows that the script is looked for first.
  EXPECT_EQ(error_of(job("cugan-trt", "x")), "Could not locate inference script: cugan.py. Reinstall the runtime package that provides it on the Dependencies page.");
  host.app_data_known = false;
  EXPECT_EQ(error_of(job("esrgan-trt", "x")), "unknown path");
}

TEST_F(EngineUpscaling, RelativeCustomPathsAreLookedForUpwardsThenInTheResourceFolder) {
  host.cwd = host.tree.dir("a/b/c/d/e/f/g/h/i");
  // On POSIX the backslash is part of a single file name. It also marks the text as a path, where
  // models/x.pth above counted as a model name. Starting from i, the ancestors are h, g and then
  // f, the third.
  fs::path third_up = host.tree.file("a/b/c/d/e/f/rel\\near.onnx");
  EXPECT_EQ(resolve(job("esrgan-trt", "", "rel\\near.onnx")).model_path, third_up);

  host.tree.file("a/rel\\far.onnx");  // the eighth ancestor is beyond the walk
  fs::path in_up = host.tree.file("res/_up_/rel\\far.onnx");
  EXPECT_EQ(resolve(job("esrgan-trt", "", "rel\\far.onnx")).model_path, in_up);
  // Both files now exist, and the one directly in the resource folder wins over the one in _up_.
  fs::path in_res = host.tree.file("res/rel\\far.onnx");
  EXPECT_EQ(resolve(job("esrgan-trt", "", "rel\\far.onnx")).model_path, in_res);

  // A path found nowhere is no failure: it is passed on, still with .pth changed to .onnx.
  EXPECT_EQ(resolve(job("esrgan-trt", "", "nowhere\\x.pth")).model_path, "nowhere\\x.onnx");
}

TEST_F(EngineUpscaling, ParameterDocumentUsesBooleansAndUnsignedNumbers) {
  host.model("m.onnx");
  PipelineJob j = job("esrgan (trt)", "m");
  j.fp16 = j.frameskip = j.experimental_spandrel_direct = true;
  j.max_resolution = 1080;
  host.nvidia = false;
  json params = adapter.build_script_params(host, j, resolve(j));
  // Counted before the lookups below, since operator[] on a missing key would add a null member.
  EXPECT_EQ(params.size(), 15u);
  EXPECT_EQ(params["backend"], "cpu") << "a backend in parentheses leaves the choice to the GPU test";
  EXPECT_TRUE(params["fp16"].is_boolean());
  EXPECT_TRUE(params["experimentalSpandrelDirect"].get<bool>());
  // JSON equality treats signed and unsigned 1080 alike, so the stored type needs its own check.
  EXPECT_TRUE(params["maxResolution"].is_number_unsigned());
}

TEST_F(EngineUpscaling, AFileNameThatIsNoUtf8FailsTheDocumentWithAText) {
  host.model("m.onnx");
  PipelineJob j = job("esrgan-trt", "m");
  // The byte FF occurs in no valid UTF-8 text, and a JSON string cannot carry it.
  j.input = "/clips/\xFF.mp4";
  try {
    adapter.build_script_params(host, j, resolve(j));
    FAIL();
  } catch (const EngineError& error) {
    EXPECT_STREQ(error.what(), "path contains invalid UTF-8 characters");
  }
}

}  // namespace
}  // namespace tavro::engine

/*
 * Checks the colour fix, chroma key and backend script adapters, which each turn a job into a
 * script path and a JSON parameter document. SetUp() places the scripts in the fake host, job()
 * builds a minimal job, and tests compare the resolved path or the document. Documents are often
 * compared as dumped text, which is stable because nlohmann::json sorts object keys. The first two
 * adapters pick known settings out of the payload's params, while the backend script adapter
 * merges the whole payload into its document.
 */
#include "core/engine/effect_engine_scripts.h"

#include "fake_engine_host.h"

#include <gtest/gtest.h>

namespace tavro::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class EngineEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    // esrgan.py is not in this list; the test of the fallback script depends on that and adds it
    // midway.
    for (const char* script : {"color_fix.py", "chroma_key.py", "sharpening.py", "hdr_convert.py", "qtgmc.py"}) {
      host.script(script);
    }
  }

  // Sets only the fields named here; the rest keep the defaults of PipelineJob, which the expected
  // documents rely on.
  PipelineJob job(JobKind kind, std::string engine, std::optional<std::string> payload = std::nullopt) const {
    PipelineJob j;
    j.kind = kind;
    j.input = "/clips/in.mp4";
    j.engine = std::move(engine);
    j.custom_payload = std::move(payload);
    return j;
  }

  // GoogleTest builds a new fixture for each test, so a changed nvidia flag or an added script
  // does not reach the next one.
  testing::FakeEngineHost host;
  ColorFixEngineScript color_fix;
  ChromaKeyEngineScript chroma_key;
  BackendScriptEngineScript backend_script;
};

TEST_F(EngineEffects, ColorFixDocument) {
  host.nvidia = false;
  PipelineJob j = job(JobKind::ColorCorrection, "color_fix", R"({"params":{"x":1}})");
  // For a colour job this field carries the reference picture's path and comes out as
  // reference_path.
  j.audio_source = "/clips/ref.mp4";
  ResolvedEngineScript r = color_fix.resolve_script(host, j);
  EXPECT_EQ(r, (ResolvedEngineScript{host.tree / "res/inference/color_fix.py", {}, {}}));
  EXPECT_EQ(color_fix.build_script_params(host, j, r).dump(),
            R"({"backend":"cpu","color_strength":0.5,"engine":"color_fix","file":"/clips/in.mp4","maxResolution":0,)"
            R"("model":"wavelet","reference_path":"/clips/ref.mp4","streams":1,"wavelet_levels":1})")
      << "no backend named: the GPU test decides; a payload without the colour settings changes nothing";

  struct Case {
    std::uint32_t scale;
    std::uint32_t levels;
  };
  // The scale is used as the level count, held between 1 and 10: 0 gives 1, 7 stays 7 and 25 gives
  // 10.
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{7, 7}, Case{10, 10}, Case{25, 10}}) {
    j.scale = c.scale;
    EXPECT_EQ(color_fix.build_script_params(host, j, r)["wavelet_levels"], c.levels) << c.scale;
  }
  j.strength = 0.8f;
  j.audio_source.reset();
  json params = color_fix.build_script_params(host, j, r);
  // The strength is a float widened to double, so 0.8f prints with the float's rounding error. The
  // 0.25 further down is exact in binary and prints short.
  EXPECT_EQ(params["color_strength"].dump(), "0.800000011920929");
  // A missing reference is sent as an empty string, not as null.
  EXPECT_EQ(params["reference_path"], "");

  // The request's own colour settings win over the record's fields (levels still 1 to 10).
  j.custom_payload = R"({"params":{"wavelet_levels":3,"color_strength":0.25,"reference_path":"/ref/grade.png"}})";
  params = color_fix.build_script_params(host, j, r);
  EXPECT_EQ(params["wavelet_levels"], 3);
  EXPECT_EQ(params["color_strength"].dump(), "0.25");
  EXPECT_EQ(params["reference_path"], "/ref/grade.png");
  j.custom_payload = R"({"params":{"wavelet_levels":40}})";
  EXPECT_EQ(color_fix.build_script_params(host, j, r)["wavelet_levels"], 10);
}

TEST_F(EngineEffects, ChromaKeyDefaultsWithoutUsablePayload) {
  // The tolerance is 0.45f widened to double, which is why it does not read 0.45.
  const std::string defaults =
      R"({"corridor_auto_despeckle":true,"corridor_checkpoint":"src/external/models/corridor-key/CorridorKey_v1.0.pth",)"
      R"("corridor_despeckle_size":400,"corridor_img_size":1024,"corridor_refiner_scale":1.0,"engine":"chroma_key",)"
      R"("file":"/clips/in.mp4","key_color":"#00FF00","keyer":"corridor_key","maxResolution":0,"model":"chroma_key",)"
      R"("softness":0.25,"spill_suppression":false,"streams":1,"tolerance":0.44999998807907104})";
  // None of these holds a usable setting: no payload, text that is not JSON, an array at the top,
  // a tolerance outside params, an empty params, and a params that is an array. The result is the
  // same full set of defaults.
  for (std::optional<std::string> payload : std::vector<std::optional<std::string>>{
           std::nullopt, "not json", "[1]", R"({"tolerance":0.9})", R"({"params":{}})", R"({"params":[1]})"}) {
    PipelineJob j = job(JobKind::ChromaKey, "chroma_key", payload);
    j.model = "chroma_key";
    EXPECT_EQ(chroma_key.build_script_params(host, j, chroma_key.resolve_script(host, j)).dump(), defaults)
        << payload.value_or("(none)");
  }
}

TEST_F(EngineEffects, ChromaKeySettingsByType) {
  struct Case {
    const char* params;
    const char* key;
    json sent;
  };
  // A value of the wrong type falls back to the default, but a value of the right type is passed
  // on unchecked: an empty colour, a negative tolerance or an unfamiliar keyer goes through. The
  // integer 1 is accepted as a tolerance, the quoted "0.3" is not. Sizes must be whole,
  // non-negative and fit 32 bits: 4294967296 is one above the largest such number, so it gives 400
  // and does not wrap to 0.
  const Case cases[] = {
      {R"({"key_color":""})", "key_color", ""},
      {R"({"key_color":5})", "key_color", "#00FF00"},
      {R"({"tolerance":1})", "tolerance", 1.0},
      {R"({"tolerance":-0.5})", "tolerance", -0.5},
      {R"({"tolerance":"0.3"})", "tolerance", 0.44999998807907104},
      {R"({"corridor_img_size":-1})", "corridor_img_size", 1024},
      {R"({"corridor_img_size":512.5})", "corridor_img_size", 1024},
      {R"({"corridor_img_size":512})", "corridor_img_size", 512},
      {R"({"corridor_despeckle_size":4294967296})", "corridor_despeckle_size", 400},
      {R"({"spill_suppression":1})", "spill_suppression", false},
      {R"({"spill_suppression":true})", "spill_suppression", true},
      {R"({"corridor_checkpoint":"../x.pth"})", "corridor_checkpoint", "../x.pth"},
      {R"({"keyer":"luma"})", "keyer", "luma"},
  };
  for (const Case& c : cases) {
    PipelineJob j = job(JobKind::ChromaKey, "chroma_key", std::string(R"({"params":)") + c.params + "}");
    // The resolved script is left empty, since these parameters do not depend on it.
    json params = chroma_key.build_script_params(host, j, {});
    EXPECT_EQ(params[c.key], c.sent) << c.params;
    EXPECT_FALSE(params.contains("backend"));
  }
}

TEST_F(EngineEffects, BackendScriptPicksTheScriptByEngineId) {
  EXPECT_EQ(backend_script.resolve_script(host, job(JobKind::Sharpening, "cas")).script_path,
            host.tree / "res/inference/sharpening.py");
  // The backend in brackets is dropped before the script name is formed.
  EXPECT_EQ(backend_script.resolve_script(host, job(JobKind::Sharpening, "hdr_convert (trt)")).script_path,
            host.tree / "res/inference/hdr_convert.py");
  try {
    // An unknown engine id falls back to esrgan.py, so the error names that script and not the id.
    // FAIL() is reached only if nothing was thrown.
    backend_script.resolve_script(host, job(JobKind::Descale, "unknown effect"));
    FAIL();
  } catch (const EngineError& error) {
    EXPECT_STREQ(error.what(), "Could not locate inference script: esrgan.py. Reinstall the runtime package that provides it on the Dependencies page.");
  }
  host.script("esrgan.py");
  // The same job resolves once the fallback script exists.
  EXPECT_EQ(backend_script.resolve_script(host, job(JobKind::Descale, "unknown effect")).script_path,
            host.tree / "res/inference/esrgan.py");
}

TEST_F(EngineEffects, BackendScriptMergesPayloadThenParams) {
  struct Case {
    std::optional<std::string> payload;
    std::string expected;
  };
  // Written without its braces so that each case can append the members that sort after model.
  const std::string base =
      R"("backend":"ncnn","engine":"qtgmc","file":"/clips/in.mp4","maxResolution":0,"model":"qtgmc")";
  // Later layers win: first the adapter's own values, then the payload's top-level members, then
  // the members of params. In the last case streams goes from 1 to 2 to 3. The payload can even
  // replace engine, null members are kept, and params itself stays in the document beside its
  // copied members. A payload that does not parse adds nothing.
  const Case cases[] = {
      {std::nullopt, "{" + base + R"(,"streams":1})"},
      {"{broken", "{" + base + R"(,"streams":1})"},
      {R"({"params":{"streams":4}})", "{" + base + R"(,"params":{"streams":4},"streams":4})"},
      {R"({"engine":"x","params":{"preset":"slow"},"plugin_kind":null,"repo_root_override":null})",
       R"({"backend":"ncnn","engine":"x","file":"/clips/in.mp4","maxResolution":0,"model":"qtgmc",)"
       R"("params":{"preset":"slow"},"plugin_kind":null,"preset":"slow","repo_root_override":null,"streams":1})"},
      {R"({"streams":2,"params":{"streams":3}})", "{" + base + R"(,"params":{"streams":3},"streams":3})"},
  };
  for (const Case& c : cases) {
    // The engine text qtgmc-ncnn supplies both the engine qtgmc and the backend ncnn.
    PipelineJob j = job(JobKind::QTGMC, "qtgmc-ncnn", c.payload);
    ResolvedEngineScript r = backend_script.resolve_script(host, j);
    EXPECT_EQ(r.script_path, host.tree / "res/inference/qtgmc.py");
    EXPECT_EQ(backend_script.build_script_params(host, j, r).dump(), c.expected) << c.payload.value_or("(none)");
  }
}

TEST_F(EngineEffects, NonFiniteStrengthIsWrittenAsNull) {
  PipelineJob j = job(JobKind::ColorCorrection, "color_fix-cpu");
  // JSON has no way to write infinity, and nlohmann::json dumps a non-finite number as null, so
  // the check is made on the text.
  j.strength = std::numeric_limits<float>::infinity();
  EXPECT_EQ(color_fix.build_script_params(host, j, {})["color_strength"].dump(), "null");
}

TEST_F(EngineEffects, FileNamesThatAreNoUtf8AreReplaced) {
  PipelineJob j = job(JobKind::QTGMC, "qtgmc-cpu");
  // The byte FF never occurs in UTF-8, and nlohmann::json by default throws when it dumps such a
  // string. Each bad byte must therefore be replaced beforehand, here by U+FFFD, whose UTF-8 bytes
  // are EF BF BD.
  j.input = "/clips/a\xFFz.mp4";
  EXPECT_EQ(backend_script.build_script_params(host, j, {})["file"], "/clips/a\xEF\xBF\xBDz.mp4");
}

}  // namespace
}  // namespace tavro::engine

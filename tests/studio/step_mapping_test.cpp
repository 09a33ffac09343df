// Step mapping: kinds, scale texts, interpolation defaults, the effect payload and the TensorRT
// fallback.
#include "core/studio/step_mapping.h"

#include "engine/fake_engine_host.h"

#include <gtest/gtest.h>

using namespace tavro;
using engine::JobKind;

namespace {

// Returns the message of what f throws, or an empty text when it throws nothing, so a call that
// wrongly succeeds fails the comparison with the expected message.
std::string mapping_error(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

types::StudioPipelineStep step(const std::string& type) {
  types::StudioPipelineStep s;
  s.type = type;
  return s;
}

}  // namespace

TEST(StudioStepMapping, KindsOfEveryType) {
  // The mapping is not one to one: hdr_convert runs as a Sharpening job, the same kind as
  // sharpening itself.
  const std::vector<std::pair<const char*, JobKind>> kinds{
      {"upscaling", JobKind::Upscaling},     {"interpolation", JobKind::Interpolation},
      {"restoration", JobKind::Restoration}, {"color_fix", JobKind::ColorCorrection},
      {"chroma_key", JobKind::ChromaKey},    {"sharpening", JobKind::Sharpening},
      {"hdr_convert", JobKind::Sharpening},  {"line_darken", JobKind::LineDarken},
      {"temporal_fix", JobKind::TemporalFix}, {"qtgmc", JobKind::QTGMC},
      {"scene_detect", JobKind::SceneDetect}, {"warp_sharpen", JobKind::WarpSharpen},
      {"descale", JobKind::Descale},         {"custom", JobKind::Custom}};
  for (const auto& [type, kind] : kinds) EXPECT_EQ(studio::studio_step_job_kind(type), kind) << type;
  // Type names are matched with their case, so a capital letter makes a known type unsupported.
  EXPECT_EQ(mapping_error([] { studio::studio_step_job_kind("Upscaling"); }), "Unsupported studio step type 'Upscaling'");
}

TEST(StudioStepMapping, ScaleTexts) {
  // Spaces and any number of trailing lower-case x are stripped before parsing, so " 3 x " gives 3
  // and "2xx" gives 2. A capital X stays and is refused. With only "x" nothing is left, and the
  // message then quotes no text. Zero parses but has its own error. 4294967296 is 2^32, one more
  // than 32 bits can hold. An unset scale means 2.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {"4x", "4"}, {" 3 x ", "3"}, {"2xx", "2"}, {"+3", "3"}, {std::nullopt, "2"},
      {"x", "scale must be a parseable positive integer"}, {"0x", "scale must be > 0"},
      {"2X", "scale must be a parseable positive integer, got '2X'"},
      {"-1", "scale must be a parseable positive integer, got '-1'"},
      {"4294967296", "scale must be a parseable positive integer, got '4294967296'"}};
  for (const auto& [text, want] : cases) {
    auto s = step("sharpening");
    s.scale = text;
    std::string got;
    // The value and the error message go into the same string, so a row of the table can expect
    // either one.
    try {
      got = std::to_string(studio::studio_step_scale(s));
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, want) << text.value_or("(none)");
  }
}

TEST(StudioStepMapping, InterpolationDefaults) {
  struct Case {
    std::optional<std::string> engine;
    std::string engine_after, model;
  };
  // An unset engine becomes rife with its own model. A given engine text is left exactly as
  // written, capitals included, and only the model is chosen from it; "vfimamba-x" shows that a
  // name with a suffix still gets the family's model.
  for (const Case& c : {Case{std::nullopt, "rife", "rife_v4.6"}, Case{"CAIN", "CAIN", "rvp-v2"},
                        Case{"gmfss", "gmfss", "gmfss"}, Case{"vfimamba-x", "vfimamba-x", "vfimamba"}}) {
    auto s = step("interpolation");
    s.engine = c.engine;
    studio::fill_interpolation_step_defaults(s);
    EXPECT_EQ(s.engine, c.engine_after);
    EXPECT_EQ(s.model, c.model);
    EXPECT_EQ(s.interpolation_multiplier, 2u);
  }
  // The default of 2 fills only an unset multiplier; a given 1 must survive.
  auto given = step("interpolation");
  given.interpolation_multiplier = 1;
  studio::fill_interpolation_step_defaults(given);
  EXPECT_EQ(given.interpolation_multiplier, 1u);
}

TEST(StudioStepMapping, EffectPayloadKeepsNamedAndPluginSettings) {
  auto s = step("line_darken");
  s.line_darken_strength = 48;
  s.line_darken_cap = 191;
  s.line_darken_thinning = 0;
  // The payload is compared as text, so key order and number format count: keys come out sorted,
  // the settings lose their line_darken_ prefix and are written as floating point. Thinning is set
  // to 0 and still appears, since zero is a value and not the same as unset. Absent plug-in fields
  // are written as null.
  EXPECT_EQ(studio::studio_step_effect_payload(s),
            R"({"params":{"cap":191.0,"strength":48.0,"thinning":0.0},"plugin_kind":null,"repo_root_override":null})");
  // Both strengths map to the one key "strength". With 48 already set for line darkening, the
  // temporal value of 400 wins.
  s.temporal_strength = 400;
  EXPECT_EQ(studio::studio_step_effect_params(s)["strength"], 400.0);

  // A chroma key's settings travel as plug-in parameters; they reach the effect script.
  auto key = step("chroma_key");
  key.custom_plugin_params = std::map<std::string, nlohmann::json>{{"key_color", "#00ff00"}, {"tolerance", 0.2}};
  EXPECT_EQ(studio::studio_step_effect_params(key), (nlohmann::json{{"key_color", "#00ff00"}, {"tolerance", 0.2}}));

  auto custom = step("custom");
  custom.custom_plugin_kind = "effect";
  custom.custom_plugin_id = "grain";
  EXPECT_EQ(studio::studio_step_effect_payload(custom),
            R"({"params":{},"plugin_kind":"effect","repo_root_override":null})");
  engine::PipelineJob job;
  // The plug-in's id travels as the job's model, while its kind goes into the payload above.
  studio::studio_step_job(custom, {}, job);
  EXPECT_EQ(job.model, "grain");
}

TEST(StudioStepMapping, EngineSettings) {
  auto s = step("upscaling");
  s.engine = "rife";
  s.backend = "TRT";
  s.scale = "4x";
  engine::PipelineJob job;
  studio::studio_step_job(s, {720, true}, job);
  // Engine and backend are joined into one label, and the model, which the step leaves unset,
  // takes the engine's name without the backend.
  EXPECT_EQ(job.engine, "rife (TRT)");
  EXPECT_EQ(job.model, "rife");
  EXPECT_EQ(job.scale, 4u);
  EXPECT_EQ(job.max_resolution, 720u);
  EXPECT_TRUE(job.fp16);
  EXPECT_TRUE(job.scene_detection);
  EXPECT_FALSE(job.ml_scene_detection);
  EXPECT_FALSE(job.custom_payload);

  // The scale is parsed for a qtgmc step too, so a bad text stops the mapping whatever the type.
  auto bad = step("qtgmc");
  bad.scale = "huge";
  EXPECT_EQ(mapping_error([&] { studio::studio_step_job(bad, {}, job); }),
            "scale must be a parseable positive integer, got 'huge'");
}

namespace {

// An engine script that resolves each job to the path given at construction. The test thereby
// decides whether the TensorRT engine file exists, without a real model.
class EngineAt final : public engine::EngineScript {
 public:
  explicit EngineAt(std::filesystem::path p) : path_(std::move(p)) {}
  engine::ResolvedEngineScript resolve_script(const engine::EngineHost&, const engine::PipelineJob&) const override {
    return {"script.py", "model", path_};
  }
  nlohmann::json build_script_params(const engine::EngineHost&, const engine::PipelineJob&,
                                     const engine::ResolvedEngineScript&) const override {
    return nlohmann::json::object();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace

TEST(StudioStepMapping, MissingTensorRtEngineFallsBack) {
  tavro::testing::FakeEngineHost host;
  // This only forms a path; nothing is created there. The next line does write a file, so the two
  // differ in whether an engine is found.
  const auto missing = host.tree / "appdata/none.engine";
  const auto built = host.tree.file("appdata/built.engine", "x");
  struct Case {
    bool gpu;
    std::string label;
    std::filesystem::path engine;
    std::string after;
    bool logged;
  };
  // The first two rows fall back: the base name "rife" is kept and the backend becomes ort-cuda
  // with an NVIDIA card or dml without one, whether the label says "-trt" or "(tensorrt)". A
  // TensorRT label whose engine exists stays untouched, and so does an ncnn label even though its
  // path is missing. Neither of those logs anything.
  for (const Case& c : {Case{false, "rife-trt", missing, "rife (dml)", true},
                        Case{true, "rife (tensorrt)", missing, "rife (ort-cuda)", true},
                        Case{true, "rife-trt", built, "rife-trt", false},
                        Case{true, "rife (ncnn)", missing, "rife (ncnn)", false}}) {
    host.nvidia = c.gpu;
    engine::PipelineJob job;
    job.kind = JobKind::Interpolation;
    job.engine = c.label;
    std::vector<std::string> lines;
    studio::resolve_trt_engine_fallback(host, EngineAt(c.engine), job, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(job.engine, c.after) << c.label;
    // This must be an ASSERT, because the first line is read right after it and would not exist in
    // an empty list.
    ASSERT_EQ(lines.size(), c.logged ? 1u : 0u) << c.label;
    if (c.logged) {
      // The log names the label as it was before the fallback, while job.engine already holds the
      // new one.
      EXPECT_EQ(lines[0], "[studio] TRT engine not prebuilt at '" + missing.string() + "' for '" + c.label +
                              "'; falling back to '" + (c.gpu ? "ort-cuda" : "dml") + "'");
    }
  }
}

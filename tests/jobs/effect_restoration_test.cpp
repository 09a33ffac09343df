// run_effect and run_restoration through the command table's handler, the effect parameter
// document, the custom plug-in checks and runs over plug-ins installed in the plugins folder, and
// the engine label.
#include "core/jobs/effect_job.h"
#include "core/jobs/engine_label.h"
#include "jobs_test_support.h"

#include <gtest/gtest.h>

#include <map>

using namespace tavro;
using namespace tavro::jobstest;

namespace {

// Builds on JobsTest with what the effect tests vary: plug-ins on disk and the request document. A
// test scripts a fake Python file, sends the request with call("run_effect") and then checks the
// output clip, the recorded parameters or the exact error text.
class JobsEffect : public JobsTest {
 protected:
  // A plug-in folder under the plugins folder, as an install leaves it.
  void install(const std::string& id, const Json& manifest_fields) {
    // Defaults go in first and the caller's fields are laid over them, so a manifest can be as
    // small as an id and a name. The "plain" plug-in below is just that, and the job is expected
    // to take it as kind 'effect'.
    Json manifest{{"id", id}, {"name", id}};
    manifest.update(manifest_fields);
    write_text(app_data() / ".tavro" / "plugins" / id / "manifest.json", manifest.dump());
    // Only main.py is written here. A plug-in whose manifest names another entry_script must have
    // that file written by the test itself.
    write_text(app_data() / ".tavro" / "plugins" / id / "main.py", "# plug-in code\n");
  }
  // The engine starts out equal to the effect type; a test that needs another one overwrites it.
  // The output folder is relative, and the job is expected to resolve it against work_dir().
  Json request(const fs::path& input, const std::string& type) {
    return Json{{"input_file", input.string()}, {"output_dir", "out"},
                {"effect_type", type},          {"engine", type},
                {"ffmpeg_params", "-c:v libx264 -preset ultrafast -crf 35"},
                {"extension", ".mp4"}};
  }
};

// For tests that call effect_parameter_document directly. Members not set keep their defaults,
// which the document then shows as null or empty.
types::EffectRequest effect_request(const std::string& type) {
  types::EffectRequest r;
  r.effect_type = type;
  return r;
}

}  // namespace

TEST_F(JobsEffect, ColorFixRunsWithItsParameterDocumentAndKeepsTheSound) {
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 6, true);
  const fs::path record = root() / "record.json";
  // The frame count matches the six of the clip, and the same record path is read back through
  // recorded_params.
  script("color_fix.py", {{"frames", 6}, {"record_to", record.string()}});
  Json r = request(input, "color_fix");
  r["effect_params"] = {{"wavelet_levels", 3}, {"color_strength", 0.75}};

  Answer a = call("run_effect", {{"request", r}});
  // A failed job leaves no output to measure, so the test stops here and prints the application's
  // log with the answer.
  ASSERT_TRUE(a.ok) << a.text() << "\n" << ::testing::PrintToString(app.log_lines());
  EXPECT_EQ(a.value, "color_fix complete");
  const fs::path output = work_dir() / "out" / "clip_color_fix.mp4";
  EXPECT_EQ(count_frames(output), 6);
  // The frame count would still be right if the audio were dropped; only the loudness check covers
  // the sound.
  EXPECT_GT(max_volume_db(output, 0.2), -30);
  const Json params = recorded_params(record);
  EXPECT_EQ(params["file"], input.string());
  EXPECT_TRUE(job_folders().empty());
}

// Effect types are compared with case: "Color_Fix" is not "color_fix", so it falls to restoration,
// while the error text keeps the spelling of the request.
TEST_F(JobsEffect, AnUnknownEffectTypeRunsAsRestorationUnderItsOwnName) {
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 3, false);
  script("dpir.py", {{"frames", 3}});
  Json r = request(input, "Color_Fix");
  // request() has set the engine to "Color_Fix" as well; this selects a restoration engine
  // instead.
  r["engine"] = "dpir";
  Answer a = call("run_effect", {{"request", r}});
  // The restoration adapter takes the job's payload (the effect document) for a custom model name.
  EXPECT_EQ(a.error().rfind("Color_Fix failed: Model file not found: {\"allow_user_repo_override\"", 0), 0u) << a.error();
  // The mapping is checked directly too. A name outside the known ones gives Restoration rather
  // than an error, and the last line shows that a leading space is no obstacle to that.
  EXPECT_EQ(jobs::effect_job_kind("Color_Fix"), engine::JobKind::Restoration);
  EXPECT_EQ(jobs::effect_job_kind("color_fix"), engine::JobKind::ColorCorrection);
  EXPECT_EQ(jobs::effect_job_kind("descale"), engine::JobKind::Descale);
  EXPECT_EQ(jobs::effect_job_kind("custom"), engine::JobKind::Custom);
  EXPECT_EQ(jobs::effect_job_kind(" qtgmc"), engine::JobKind::Restoration);
}

// Each request is built to fail at one check after passing those before it, so the expected text
// also fixes the order of the checks.
TEST_F(JobsEffect, CustomPluginChecksRunInTheirOrder) {
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 3, false);
  const Json repo_closed{{"required_checkpoints", Json::array()}, {"allow_user_override", false}, {"allowed_override_roots", Json::array()}};
  // The two policies differ in one flag, so that flag alone decides between the "closed" and the
  // "open" result below.
  Json repo_open = repo_closed;
  repo_open["allow_user_override"] = true;
  // This plug-in is wrong in two ways, its kind and a required parameter. Without "amount" the
  // parameter error is answered, and with it the kind error, so parameters are checked first.
  install("infer", {{"kind", "inference"}, {"parameters", {{{"id", "amount"}, {"type", "float"}, {"label", "Amount"}, {"required", true}}}}});
  install("plain", Json::object());
  install("closed", {{"repo", repo_closed}});
  install("open", {{"repo", repo_open}});
  script("inference_impl/plugin_runner.py", {{"frames", 3}});

  auto custom = [&](Json fields) {
    Json r = request(input, "custom");
    r.update(fields);
    return Json{{"request", r}};
  };
  struct Case {
    Json payload;
    std::string text;
  };
  // The first case also lacks a plug-in id, yet the filename error wins. "EFFECT" gets past the
  // kind check, so that comparison ignores case, and an empty custom_repo_root still counts as
  // provided.
  const std::vector<Case> cases = {
      {custom({{"output_filename", "../x"}}), "Custom output filename cannot contain path separators"},
      {custom(Json::object()), "custom_plugin_id is required when effect_type is 'custom'"},
      {custom({{"custom_plugin_id", "nope"}}), "Plugin not found: nope"},
      {custom({{"custom_plugin_id", "infer"}}), "Missing required plugin parameter 'amount'"},
      {custom({{"custom_plugin_id", "infer"}, {"effect_params", {{"amount", 1}}}}),
       "Custom plugin 'infer' has kind 'inference' but run_effect requires kind 'effect'"},
      {custom({{"custom_plugin_id", "plain"}, {"custom_plugin_kind", "inference"}}),
       "Custom plugin kind mismatch: request='inference' manifest='effect'"},
      {custom({{"custom_plugin_id", "plain"}, {"custom_plugin_kind", "EFFECT"}, {"custom_repo_root", ""}}),
       "custom_repo_root provided but plugin does not define repo policy"},
      {custom({{"custom_plugin_id", "closed"}, {"custom_repo_root", "/repos/x"}}),
       "custom_repo_root provided but plugin repo policy disallows user override"},
      // Every check passed: the job reaches the custom plug-in adapter, which checks the override.
      {custom({{"custom_plugin_id", "open"}, {"custom_repo_root", (root() / "repos" / "x").string()}}),
       "custom failed: Failed to canonicalize " + (root() / "repos" / "x").string() + ": No such file or directory"},
  };
  // EXPECT keeps the loop going after a mismatch, and the printed payload tells which case it was.
  for (const auto& c : cases) EXPECT_EQ(call("run_effect", c.payload).error(), c.text) << c.payload;

  // Set only after the table, whose cases need the catalogue. "plain" is still on disk, but
  // without a catalogue it can't be looked up.
  without_plugins = true;
  EXPECT_EQ(call("run_effect", custom({{"custom_plugin_id", "plain"}})).error(), jobs::kNoPluginCatalogText);
  EXPECT_TRUE(job_folders().empty());
}

TEST_F(JobsEffect, ACustomPluginRunsThroughItsRunnerWithItsCheckedPaths) {
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 5, true);
  // The bounds 0 to 4 serve both runs below: 2.5 passes and 5 is refused.
  install("glow", {{"entry_script", "src/glow.py"},
                   {"parameters", {{{"id", "gain"}, {"type", "float"}, {"label", "Gain"}, {"min", 0}, {"max", 4}}}}});
  write_text(app_data() / ".tavro" / "plugins" / "glow" / "src" / "glow.py", "# glow\n");
  const fs::path record = root() / "record.json";
  script("inference_impl/plugin_runner.py", {{"frames", 5}, {"record_to", record.string()}});
  Json r = request(input, "custom");
  r["custom_plugin_id"] = "glow";
  r["effect_params"] = {{"gain", 2.5}};

  Answer a = call("run_effect", {{"request", r}});
  ASSERT_TRUE(a.ok) << a.text() << "\n" << ::testing::PrintToString(app.log_lines());
  EXPECT_EQ(a.value, "custom complete");
  EXPECT_EQ(count_frames(work_dir() / "out" / "clip_custom.mp4"), 5);
  const Json params = recorded_params(record);
  // The job hands over resolved paths, so the expected root is made canonical too; a symlink in
  // the temporary path would otherwise make equal folders compare unequal.
  const fs::path plugin_root = fs::canonical(app_data() / ".tavro" / "plugins" / "glow");
  EXPECT_EQ(params["plugin_root"], plugin_root.string());
  EXPECT_EQ(params["plugin_script"], (plugin_root / "src" / "glow.py").string());
  EXPECT_EQ(params["plugin_params"], (Json{{"gain", 2.5}}));

  // A value outside the declared bounds stops the job before anything runs.
  r["effect_params"] = {{"gain", 5}};
  EXPECT_EQ(call("run_effect", {{"request", r}}).error(), "Parameter 'gain' must be <= 4");
  EXPECT_TRUE(job_folders().empty());
}

// The text is compared whole, so a renamed, missing or extra member fails. Keys come out sorted,
// as nlohmann::json objects do by default: "sharpness" is set first but follows "amount".
TEST(JobsEffectDocument, HoldsSixMembersInKeyOrder) {
  types::EffectRequest r = effect_request("sharpening");
  r.effect_params = {{"sharpness", 0.5}, {"amount", nlohmann::json::array({1, 2})}};
  EXPECT_EQ(jobs::effect_parameter_document(r, std::nullopt).dump(),
            R"({"allow_user_repo_override":null,"allowed_override_roots":[],"params":{"amount":[1,2],"sharpness":0.5},)"
            R"("plugin_kind":null,"repo_root_override":null,"required_checkpoints":[]})");

  types::EffectRequest c = effect_request("custom");
  // Kind and root come from the request, the kind with its capitals kept, while the other
  // repository members come from the manifest's policy.
  c.custom_plugin_kind = "EFFECT";
  c.custom_repo_root = "/repos/mine";
  jobs::InstalledPlugin plugin;
  types::PluginRepoConfig repo;
  repo.allow_user_override = true;
  repo.allowed_override_roots = {"/repos"};
  repo.required_checkpoints = {"weights.pth"};
  plugin.manifest.repo = repo;
  EXPECT_EQ(jobs::effect_parameter_document(c, plugin).dump(),
            R"({"allow_user_repo_override":true,"allowed_override_roots":["/repos"],"params":{},)"
            R"("plugin_kind":"EFFECT","repo_root_override":"/repos/mine","required_checkpoints":["weights.pth"]})");
}

TEST(JobsEngineLabel, AppendsTheBackendOnlyWhenTheEngineDoesNotNameIt) {
  // The search for the backend ignores case: "TensorRT" is found in "scunet-tensorrt", so nothing
  // is appended. An empty detail acts like none.
  EXPECT_EQ(jobs::label_with_detail("scunet-tensorrt", "TensorRT"), "scunet-tensorrt");
  EXPECT_EQ(jobs::label_with_detail("scunet", "TensorRT"), "scunet (TensorRT)");
  EXPECT_EQ(jobs::label_with_detail("scunet", std::nullopt), "scunet");
  EXPECT_EQ(jobs::label_with_detail("scunet", ""), "scunet");
  // Case is folded beyond ASCII as well, and the label keeps the engine's own spelling.
  EXPECT_EQ(jobs::label_with_detail("ÉCLAIR-Δ", "éclair-δ"), "ÉCLAIR-Δ");
}

TEST_F(JobsTest, RestorationRunsTheModelAtTheRequestedStrength) {
  model_file("drunet_color.onnx");
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 4, false);
  const fs::path record = root() / "record.json";
  script("dpir.py", {{"frames", 4}, {"record_to", record.string()}});
  // The extension has no dot here, yet the output still ends in ".mp4". The name's suffix is the
  // model, giving clip_denoise.mp4.
  Json r{{"input_file", input.string()}, {"output_dir", (root() / "restored").string()},
         {"engine", "dpir"},             {"backend", "TensorRT"},
         {"model", "denoise"},           {"ffmpeg_params", "-c:v libx264 -preset ultrafast -crf 35"},
         {"extension", "mp4"},           {"tile_width", 64}};

  Answer a = call("run_restoration", {{"request", r}});
  ASSERT_TRUE(a.ok) << a.text() << "\n" << ::testing::PrintToString(app.log_lines());
  EXPECT_EQ(a.value, "Restoration complete");
  EXPECT_EQ(count_frames(root() / "restored" / "clip_denoise.mp4"), 4);
  const Json params = recorded_params(record);
  // The request has no strength member; the 25 arrives with the model "denoise".
  EXPECT_EQ(params["strength"], 25) << params;
  EXPECT_TRUE(job_folders().empty());

  // A name of blanks alone counts as empty and is refused, not replaced by the default name.
  r["output_filename"] = " ";
  EXPECT_EQ(call("run_restoration", {{"request", r}}).error(), "Custom output filename cannot be empty");
}

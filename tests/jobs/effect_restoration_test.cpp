// run_effect and run_restoration through the command table's handler, the effect parameter
// document, the custom plug-in checks (over a fake catalog) and the engine label.
#include "commands/jobs/effect_job.h"
#include "commands/jobs/engine_label.h"
#include "jobs_test_support.h"

#include <gtest/gtest.h>

#include <map>

using namespace tavro;
using namespace tavro::jobstest;

namespace {

// Installed plug-ins by id; a parameter check that only knows "required".
class FakeCatalog final : public jobs::PluginCatalog {
 public:
  jobs::InstalledPlugin find_installed_plugin(const std::string& id) const override {
    auto it = plugins.find(id);
    if (it == plugins.end()) throw std::runtime_error("Plugin not found: " + id);
    return it->second;
  }
  void validate_plugin_parameter(const types::PluginParameter& p, const std::optional<nlohmann::json>& value) const override {
    if (!value && p.required) throw std::runtime_error("Missing required plugin parameter '" + p.id + "'");
  }
  void add(const std::string& id, const std::string& kind, std::optional<types::PluginRepoConfig> repo = std::nullopt,
           bool required_param = false) {
    jobs::InstalledPlugin p;
    p.manifest.id = id;
    p.manifest.kind = kind;
    p.manifest.repo = std::move(repo);
    if (required_param) {
      types::PluginParameter param;
      param.id = "amount";
      param.type = "float";
      param.required = true;
      p.manifest.parameters.push_back(param);
    }
    plugins[id] = p;
  }
  std::map<std::string, jobs::InstalledPlugin> plugins;
};

class JobsEffect : public JobsTest {
 protected:
  Json request(const fs::path& input, const std::string& type) {
    return Json{{"input_file", input.string()}, {"output_dir", "out"},
                {"effect_type", type},          {"engine", type},
                {"ffmpeg_params", "-c:v libx264 -preset ultrafast -crf 35"},
                {"extension", ".mp4"}};
  }
};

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
  script("color_fix.py", {{"frames", 6}, {"record_to", record.string()}});
  Json r = request(input, "color_fix");
  r["effect_params"] = {{"wavelet_levels", 3}, {"color_strength", 0.75}};

  Answer a = call("run_effect", {{"request", r}});
  ASSERT_TRUE(a.ok) << a.text() << "\n" << ::testing::PrintToString(app.log_lines());
  EXPECT_EQ(a.value, "color_fix complete");
  const fs::path output = work_dir() / "out" / "clip_color_fix.mp4";
  EXPECT_EQ(count_frames(output), 6);
  EXPECT_GT(max_volume_db(output, 0.2), -30);
  const Json params = recorded_params(record);
  EXPECT_EQ(params["file"], input.string());
  EXPECT_TRUE(job_folders().empty());
}

TEST_F(JobsEffect, AnUnknownEffectTypeRunsAsRestorationUnderItsOwnName) {
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 3, false);
  script("dpir.py", {{"frames", 3}});
  Json r = request(input, "Color_Fix");
  r["engine"] = "dpir";
  Answer a = call("run_effect", {{"request", r}});
  // The restoration adapter takes the job's payload (the effect document) for a custom model name.
  EXPECT_EQ(a.error().rfind("Color_Fix failed: Model file not found: {\"allow_user_repo_override\"", 0), 0u) << a.error();
  EXPECT_EQ(jobs::effect_job_kind("Color_Fix"), engine::JobKind::Restoration);
  EXPECT_EQ(jobs::effect_job_kind("color_fix"), engine::JobKind::ColorCorrection);
  EXPECT_EQ(jobs::effect_job_kind("descale"), engine::JobKind::Descale);
  EXPECT_EQ(jobs::effect_job_kind("custom"), engine::JobKind::Custom);
  EXPECT_EQ(jobs::effect_job_kind(" qtgmc"), engine::JobKind::Restoration);
}

TEST_F(JobsEffect, CustomPluginChecksRunInTheirOrder) {
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 3, false);
  auto catalog = std::make_shared<FakeCatalog>();
  types::PluginRepoConfig closed, open;
  open.allow_user_override = true;
  catalog->add("infer", "inference", std::nullopt, /*required_param=*/true);
  catalog->add("plain", "effect");
  catalog->add("closed", "effect", closed);
  catalog->add("open", "effect", open);

  auto custom = [&](Json fields) {
    Json r = request(input, "custom");
    r.update(fields);
    return Json{{"request", r}};
  };
  struct Case {
    Json payload;
    std::string text;
  };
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
      // Every check passed: the job reaches the custom plug-in adapter, which has no plug-in loader here.
      {custom({{"custom_plugin_id", "open"}, {"custom_repo_root", "/repos/x"}}),
       "custom failed: Custom plugins are not available: no plugin loader for open"},
  };
  plugins = catalog;
  for (const auto& c : cases) EXPECT_EQ(call("run_effect", c.payload).error(), c.text) << c.payload;

  plugins = nullptr;
  EXPECT_EQ(call("run_effect", custom({{"custom_plugin_id", "plain"}})).error(), jobs::kNoPluginCatalogText);
  EXPECT_TRUE(job_folders().empty());
}

TEST(JobsEffectDocument, HoldsSixMembersInKeyOrder) {
  types::EffectRequest r = effect_request("sharpening");
  r.effect_params = {{"sharpness", 0.5}, {"amount", nlohmann::json::array({1, 2})}};
  EXPECT_EQ(jobs::effect_parameter_document(r, std::nullopt).dump(),
            R"({"allow_user_repo_override":null,"allowed_override_roots":[],"params":{"amount":[1,2],"sharpness":0.5},)"
            R"("plugin_kind":null,"repo_root_override":null,"required_checkpoints":[]})");

  types::EffectRequest c = effect_request("custom");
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
  EXPECT_EQ(jobs::label_with_detail("scunet-tensorrt", "TensorRT"), "scunet-tensorrt");
  EXPECT_EQ(jobs::label_with_detail("scunet", "TensorRT"), "scunet (TensorRT)");
  EXPECT_EQ(jobs::label_with_detail("scunet", std::nullopt), "scunet");
  EXPECT_EQ(jobs::label_with_detail("scunet", ""), "scunet");
  EXPECT_EQ(jobs::label_with_detail("ÉCLAIR-Δ", "éclair-δ"), "ÉCLAIR-Δ");
}

TEST_F(JobsTest, RestorationRunsTheModelAtTheRequestedStrength) {
  model_file("drunet_color.onnx");
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 4, false);
  const fs::path record = root() / "record.json";
  script("dpir.py", {{"frames", 4}, {"record_to", record.string()}});
  Json r{{"input_file", input.string()}, {"output_dir", (root() / "restored").string()},
         {"engine", "dpir"},             {"backend", "TensorRT"},
         {"model", "denoise"},           {"ffmpeg_params", "-c:v libx264 -preset ultrafast -crf 35"},
         {"extension", "mp4"},           {"tile_width", 64}};

  Answer a = call("run_restoration", {{"request", r}});
  ASSERT_TRUE(a.ok) << a.text() << "\n" << ::testing::PrintToString(app.log_lines());
  EXPECT_EQ(a.value, "Restoration complete");
  EXPECT_EQ(count_frames(root() / "restored" / "clip_denoise.mp4"), 4);
  const Json params = recorded_params(record);
  EXPECT_EQ(params["strength"], 25) << params;
  EXPECT_TRUE(job_folders().empty());

  r["output_filename"] = " ";
  EXPECT_EQ(call("run_restoration", {{"request", r}}).error(), "Custom output filename cannot be empty");
}

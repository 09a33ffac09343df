/*
 * Checks how the custom plugin adapter turns a job into script paths and a JSON parameter
 * document, and which jobs it refuses. SetUp() lays out a runner script, one plugin named grain
 * and a repository folder in the fake host's tree. Tests then call resolve_script() and
 * build_script_params() in that order, or use error_of() to compare the message of a failing job.
 * The payload tests separate unreadable payloads, which fall back to defaults, from repository
 * overrides that break the policy, which are errors.
 */
#include "core/engine/custom_plugin_engine_script.h"

#include "fake_engine_host.h"

#include <gtest/gtest.h>

namespace tavro::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class EngineCustomPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    runner = host.script("inference_impl/plugin_runner.py");
    plugin_root = host.tree.dir("appdata/.tavro/plugins/grain");
    // The entry holds the plugin's root, its script and an empty JSON object; the key is the id
    // that jobs name in their model.
    host.plugins["grain"] = {plugin_root, host.tree.file("appdata/.tavro/plugins/grain/main.py"), json::object()};
    repo = host.tree.dir("repos/grain");
  }

  PipelineJob job(std::string model, std::optional<std::string> payload = std::nullopt) const {
    return testing::engine_job(JobKind::Custom, "custom (cpu)", std::move(model), std::move(payload));
  }
  // Gives the text "(no error)" when the job is accepted, so success and failure cases can share
  // one table.
  std::string error_of(const PipelineJob& j) const { return testing::resolve_error(adapter, host, j); }

  testing::FakeEngineHost host;
  CustomPluginEngineScript adapter;
  fs::path runner, plugin_root, repo;
};

TEST_F(EngineCustomPlugin, ResolvesTheRunnerAndTheTrimmedPluginId) {
  // The spaces are trimmed only for finding the plugin. The document below keeps them in both
  // model and plugin_id.
  PipelineJob j = job("  grain  ");
  ResolvedEngineScript r = adapter.resolve_script(host, j);
  EXPECT_EQ(r, (ResolvedEngineScript{runner, plugin_root / "main.py", plugin_root}));
  json params = adapter.build_script_params(host, j, r);
  // Comparing the dumped text works because nlohmann::json keeps object keys sorted. The backend
  // cpu comes from the engine text "custom (cpu)".
  EXPECT_EQ(params.dump(),
            R"({"allow_user_repo_override":false,"allowed_repo_roots":[],"backend":"cpu","custom_repo_root":null,)"
            R"("engine":"custom_plugin","file":"/clips/in.mp4","maxResolution":0,"model":"  grain  ",)"
            R"("plugin_id":"  grain  ","plugin_params":{},"plugin_root":")" +
                plugin_root.string() + R"(","plugin_script":")" + (plugin_root / "main.py").string() +
                R"(","required_checkpoints":[],"streams":1})");
}

TEST_F(EngineCustomPlugin, PayloadMembersAreRenamedAndStrictlyTyped) {
  // Three members change their name on the way out: params becomes plugin_params,
  // repo_root_override becomes custom_repo_root, and allowed_override_roots becomes
  // allowed_repo_roots.
  const std::string full = R"({"params":{"strength":2},"plugin_kind":"effect","repo_root_override":")" + repo.string() +
                           R"(","allow_user_repo_override":true,"allowed_override_roots":[")" +
                           (host.tree / "repos").string() + R"("],"required_checkpoints":["ckpt/a.pth"]})";
  PipelineJob j = job("grain", full);
  json params = adapter.build_script_params(host, j, adapter.resolve_script(host, j));
  EXPECT_EQ(params["plugin_params"], json({{"strength", 2}}));
  EXPECT_EQ(params["custom_repo_root"], repo.string());
  EXPECT_EQ(params["allow_user_repo_override"], true);
  EXPECT_EQ(params["allowed_repo_roots"], json::array({(host.tree / "repos").string()}));
  EXPECT_EQ(params["required_checkpoints"], json::array({"ckpt/a.pth"}));
  EXPECT_FALSE(params.contains("plugin_kind"));

  // One bad member spoils the whole payload: a null params, a string where a list belongs, a
  // number in a list of strings, trailing text, or an array at the top. Building still succeeds,
  // with defaults.
  for (const char* unreadable : {R"({"params":null})", R"({"allowed_override_roots":"x"})",
                                 R"({"required_checkpoints":[1]})", R"({"params":{}} x)", "[]"}) {
    EXPECT_FALSE(read_custom_plugin_payload(unreadable)) << unreadable;
    json defaults = adapter.build_script_params(host, job("grain", unreadable), {});
    EXPECT_EQ(defaults["plugin_params"], json::object()) << unreadable;
    EXPECT_EQ(defaults["custom_repo_root"], nullptr) << unreadable;
  }
  // Null is accepted for these two members, unlike for params.
  EXPECT_TRUE(read_custom_plugin_payload(R"({"repo_root_override":null,"allow_user_repo_override":null})"));
}

TEST_F(EngineCustomPlugin, Failures) {
  // Only blanks, so trimming leaves an empty id.
  EXPECT_EQ(error_of(job(" \t ")), "Missing custom plugin id in model config");
  EXPECT_EQ(error_of(job("other")), "Plugin manifest not found for 'other'");
  // Removed after the plugin checks, so that a known plugin now fails on the runner alone.
  fs::remove(runner);
  EXPECT_EQ(error_of(job("grain")), "Could not locate inference script: inference_impl/plugin_runner.py. Reinstall the runtime package that provides it on the Dependencies page.");
}

TEST_F(EngineCustomPlugin, RepositoryOverrideMustBeAllowedAndStayInsideTheAllowedRoots) {
  const fs::path allowed = host.tree / "repos";
  host.tree.dir("elsewhere/evil");
  // allowed/link/evil lies under the allowed root by its text, but resolves to elsewhere/evil.
  // Only a check on resolved paths catches it.
  fs::create_directory_symlink(host.tree / "elsewhere", allowed / "link");
  // allow is pasted in without quotes, so "true", "false" and "null" become JSON literals.
  auto payload = [&](const std::string& override_root, const char* allow) {
    return R"({"params":{},"repo_root_override":")" + override_root + R"(","allow_user_repo_override":)" + allow +
           R"(,"allowed_override_roots":[")" + allowed.string() + R"("]})";
  };
  struct Case {
    std::string payload;
    std::string error;
  };
  // A null permission counts as a refusal. The two outside paths lead to an existing folder, so
  // they get past canonicalisation and fail on the roots check, while repos-other does not exist
  // and fails earlier.
  const Case cases[] = {
      {payload(repo.string(), "true"), "(no error)"},
      {payload(repo.string(), "false"), "custom_repo_root provided but plugin repo policy disallows user override"},
      {payload(repo.string(), "null"), "custom_repo_root provided but plugin repo policy disallows user override"},
      {payload((allowed / "../elsewhere/evil").string(), "true"),
       "Custom repository root is outside the plugin's allowed roots: " + (allowed / "../elsewhere/evil").string()},
      {payload((allowed / "link/evil").string(), "true"),
       "Custom repository root is outside the plugin's allowed roots: " + (allowed / "link/evil").string()},
      {payload((host.tree / "repos-other").string(), "true"),
       "Failed to canonicalize " + (host.tree / "repos-other").string() + ": No such file or directory"},
      {payload("relative/repo", "true"), "Custom repository root must be an absolute path: relative/repo"},
  };
  // Its name starts with repos-other, but that folder itself must stay absent for its case to
  // hold.
  host.tree.dir("repos-other-not-this");
  for (const Case& c : cases) EXPECT_EQ(error_of(job("grain", c.payload)), c.error) << c.payload;
}

}  // namespace
}  // namespace tavro::engine

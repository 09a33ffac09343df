// The loader a run goes through: the entry script and checkpoints must lie inside the plug-in's
// own folder, links resolved.
#include "plugin_test_support.h"

using namespace tavro;
using namespace tavro::pluginstest;

namespace {

// Matches how paths appear in the loader's messages, between double quotes.
std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

}  // namespace

TEST_F(PluginsTest, LoaderAnswersCanonicalPathsInsideThePlugin) {
  const fs::path folder = plugins() / "ok";
  // The manifest says "script" and "EFFECT", while the loaded manifest answers through
  // entry_script and in lower case, so both spellings are covered here.
  write_file(folder / "manifest.json",
             R"({"id":"ok","name":"OK","kind":"EFFECT","script":"src/run.py",
                 "repo":{"repo_root":"repo","required_checkpoints":["w/model.pth"],"allow_user_override":false,"allowed_override_roots":[]}})");
  write_file(folder / "src" / "run.py", "");
  // Checkpoints are looked up below repo_root: "w/model.pth" with root "repo" becomes
  // repo/w/model.pth.
  write_file(folder / "repo" / "w" / "model.pth", "");
  const auto loaded = plugins::load_runtime_plugin(env, "ok");
  // The temporary folder may itself be reached through a link, so the expected paths are made
  // canonical before they are compared.
  EXPECT_EQ(loaded.plugin_root, fs::canonical(folder));
  EXPECT_EQ(loaded.entry_script_path, fs::canonical(folder / "src" / "run.py"));
  EXPECT_EQ(loaded.manifest.entry_script, "src/run.py");
  EXPECT_EQ(loaded.manifest.kind, "effect");
}

TEST_F(PluginsTest, LoaderRefusesWhatLiesOutsideOrIsMissing) {
  const fs::path outside = root / "elsewhere";
  write_file(outside / "evil.py", "");
  write_file(outside / "weights.pth", "");
  // This folder's name begins with that of the plug-in "case" in the last row, so the two paths
  // share a text prefix although neither contains the other.
  const fs::path sibling = plugins() / "case-sibling";
  write_file(sibling / "x.py", "");

  // text is the start of the expected message, and extra prepares files or links in the plug-in
  // folder after the manifest is written.
  struct Case {
    std::string id;
    std::string manifest;  // empty: no manifest.json
    std::function<void(const fs::path&)> extra;
    std::string text;
  };
  auto nothing = [](const fs::path&) {};
  // Both arguments are raw JSON, so a string must bring its own quotes ("\"..\"") and null can be
  // passed as it is.
  auto repo = [](const std::string& root, const std::string& checkpoints) {
    return R"(,"repo":{"repo_root":)" + root + R"(,"required_checkpoints":)" + checkpoints +
           R"(,"allow_user_override":false,"allowed_override_roots":[]})";
  };
  // Several rows depend on the order of checks. The bad kind is reported although main.py is
  // absent, and rows about the repo or checkpoints create main.py so that the entry script check
  // passes first. In case-ckpt-out four steps up lead from the plug-in folder through plugins,
  // .tavro and app to root, where elsewhere/weights.pth really exists, so the refusal is about
  // location and not about a missing file.
  const std::vector<Case> cases = {
      {"a\\b", "", nothing, "Plugin id contains invalid path characters"},
      {"case-none", "", nothing, "Plugin manifest not found for 'case-none'"},
      {"case-json", "{", nothing, "Invalid plugin manifest JSON: "},
      {"case-idrule", R"({"id":"x y","name":"N"})", nothing, "Plugin id contains unsupported characters"},
      {"case-main", R"({"id":"m","name":"N"})", nothing, "Plugin entry script does not exist: main.py"},
      {"case-abs", R"({"id":"m","name":"N","entry_script":"/etc/x.py"})", nothing, "Plugin entry script must be relative"},
      {"case-drive", R"({"id":"m","name":"N","entry_script":"C:\\x.py"})", nothing, "Plugin entry script must be relative"},
      {"case-parent", R"({"id":"m","name":"N","entry_script":"a/../x.py"})", nothing, "Plugin entry script cannot contain '..'"},
      {"case-ext", R"({"id":"m","name":"N","entry_script":"x.Py"})", nothing, "Plugin entry script must point to a .py file"},
      {"case-kind", R"({"id":"m","name":"N","kind":"other"})", nothing, "Plugin kind must be either 'effect' or 'inference'"},
      {"case-link", R"({"id":"m","name":"N","entry_script":"evil.py"})",
       [&](const fs::path& f) { fs::create_symlink(outside / "evil.py", f / "evil.py"); },
       "Path " + quoted(fs::canonical(outside / "evil.py")) + " escapes plugin root "},
      {"case-reporoot", R"({"id":"m","name":"N")" + repo("\"..\"", "[]") + "}",
       [](const fs::path& f) { write_file(f / "main.py", ""); }, "Path " + quoted(fs::canonical(plugins())) + " escapes plugin root "},
      {"case-blank", R"({"id":"m","name":"N")" + repo("null", R"(["w.pth"," "])") + "}",
       [](const fs::path& f) {
         write_file(f / "main.py", "");
         // The first checkpoint exists, so the blank second entry is what gets refused.
         write_file(f / "w.pth", "");
       },
       "repo.required_checkpoints cannot contain empty entries"},
      {"case-missing", R"({"id":"m","name":"N")" + repo("null", R"(["w.pth"])") + "}",
       [](const fs::path& f) { write_file(f / "main.py", ""); }, "Missing required checkpoint for plugin 'm': w.pth"},
      {"case-folder", R"({"id":"m","name":"N")" + repo("null", R"(["w"])") + "}",
       [](const fs::path& f) {
         write_file(f / "main.py", "");
         // A folder in the checkpoint's place shows that existing is not enough; it must be a
         // file.
         fs::create_directories(f / "w");
       },
       "Required checkpoint is not a file for plugin 'm': w"},
      {"case-ckpt-out", R"({"id":"m","name":"N")" + repo("null", R"(["../../../../elsewhere/weights.pth"])") + "}",
       [](const fs::path& f) { write_file(f / "main.py", ""); }, "Path "},
      {"case", R"({"id":"m","name":"N","entry_script":"../case-sibling/x.py"})", nothing, "Plugin entry script cannot contain '..'"},
  };
  for (const auto& c : cases) {
    const fs::path folder = plugins() / c.id;
    fs::create_directories(folder);
    if (!c.manifest.empty()) write_file(folder / "manifest.json", c.manifest);
    c.extra(folder);
    const std::string text = failure([&] { plugins::load_runtime_plugin(env, c.id); });
    // Only the beginning is compared, because some messages go on with a temporary path or the
    // JSON parser's own words.
    EXPECT_EQ(text.substr(0, c.text.size()), c.text) << c.id << ": " << text;
    // failure() answers an empty string when no PluginError was thrown, which here would mean the
    // plug-in was loaded.
    EXPECT_FALSE(text.empty()) << c.id;
  }
}

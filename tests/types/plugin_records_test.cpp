// Plug-in manifests in both views, repository policies, custom plug-in payloads and hub packages.
#include "types/custom_plugin_payload.h"
#include "types/hub_plugin_package.h"
#include "types/plugin_manifest.h"

#include "text_case.h"

namespace tavro::types {
namespace {

using testing::expect_text_errors;
using testing::text_error;
using testing::TextCase;
using testing::without_position;

constexpr const char* kMinimalWritten =
    R"({"schema_version":2,"id":"x","name":"X","kind":"effect","version":"","author":"","description":"","category":"",)"
    R"("inputs":[],"outputs":[],"parameters":[],"script":"","entry_script":"","requirements":[],"backends":[],"repo":null})";

TEST(TypesPluginManifest, FixtureRoundTripKeepsKnownKeysInDeclarationOrder) {
  PluginManifest m = parse_plugin_manifest(testing::fixture("plugin_manifest.json"));
  EXPECT_EQ(m.id, "film-grain");
  ASSERT_EQ(m.parameters.size(), 4u);
  EXPECT_EQ(m.parameters[0].min, 0.0);
  EXPECT_EQ(m.parameters[0].max, 1.0);
  EXPECT_FALSE(m.parameters[3].default_value) << "a null default reads as none";
  EXPECT_EQ(m.parameters[3].type, "colour") << "types outside the known five are not checked here";
  ASSERT_TRUE(m.repo);
  EXPECT_EQ(m.repo->repo_root, "src");
  EXPECT_EQ(plugin_manifest_text(m, TextStyle::Compact), testing::expected_text("plugin_manifest.compact.json"));
  // What was written reads back to the same record.
  EXPECT_EQ(parse_plugin_manifest(plugin_manifest_text(m, TextStyle::Indented)), m);
}

TEST(TypesPluginManifest, DefaultsAndBothWrittenStyles) {
  PluginManifest m = parse_plugin_manifest(R"({"name":"X","id":"x"})");
  EXPECT_EQ(m.schema_version, 2u);
  EXPECT_EQ(m.kind, "effect");
  EXPECT_FALSE(m.repo);
  EXPECT_EQ(plugin_manifest_text(m, TextStyle::Compact), kMinimalWritten);
  EXPECT_EQ(plugin_manifest_text(m, TextStyle::Indented).substr(0, 46), "{\n  \"schema_version\": 2,\n  \"id\": \"x\",\n  \"name\"");
  EXPECT_NE(plugin_manifest_text(m, TextStyle::Indented).find("\n  \"inputs\": [],\n"), std::string::npos);
  // A null repo is none and is written back as null.
  EXPECT_EQ(plugin_manifest_text(parse_plugin_manifest(R"({"id":"x","name":"X","repo":null})"), TextStyle::Compact), kMinimalWritten);
  EXPECT_EQ(parse_plugin_manifest(R"({"id":"x","name":"X","schema_version":4294967295})").schema_version, 4294967295u);

  // Array form: schema_version has a default, so an array stops being enough at position 1.
  PluginManifest a = parse_plugin_manifest(R"([1,"a","A"])");
  EXPECT_EQ(a.schema_version, 1u);
  EXPECT_EQ(a.id, "a");
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.kind, "effect");
  PluginManifest full = parse_plugin_manifest(
      R"([2,"a","A","k","v","au","d","c",[],[],[],"s.py","e.py",["r"],["b"],null])");
  EXPECT_EQ(full.script, "s.py");
  EXPECT_EQ(full.entry_script, "e.py");
}

TEST(TypesPluginManifest, RefusedManifests) {
  const TextCase cases[] = {
      {"{}", "missing field `id`"},
      {R"({"name":"X"})", "missing field `id`"},
      {R"({"id":"x"})", "missing field `name`"},
      {R"({"id":5,"name":"X"})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"x","name":"X","version":null})", "invalid type: null, expected a string"},
      {R"({"id":"x","name":"X","inputs":null})", "invalid type: null, expected a sequence"},
      {R"({"id":"x","name":"X","inputs":"clip"})", "invalid type: string \"clip\", expected a sequence"},
      {R"({"id":"x","name":"X","parameters":null})", "invalid type: null, expected a sequence"},
      {R"({"id":"x","name":"X","requirements":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"schema_version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"schema_version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"schema_version":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"schema_version":2e0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"id":"x","name":"X","repo":null,"repo":{}})", "duplicate field `repo`"},
      {R"({"id":"x","name":"X","repo":5})", "invalid type: integer `5`, expected struct PluginRepoConfig"},
      {R"({"id":"x","name":"X","parameters":[{"id":"a","type":"int"}]})", "missing field `label`"},
      {R"({"id":"x","name":"X","parameters":[{"label":"L"}]})", "missing field `id`"},
      {R"({"id":"x","name":"X","parameters":[{"id":"a","label":"L"}]})", "missing field `type`"},
      {R"({"parameters":[{"id":"a","type":"t","label":"L","required":null}]})", "invalid type: null, expected a boolean"},
      {R"({"parameters":[{"id":"a","type":"t","label":"L","min":"0"}]})", "invalid type: string \"0\", expected f64"},
      {R"({"parameters":[[]]})", "invalid length 0, expected struct PluginParameter with 8 elements"},
      {R"({"parameters":[["a","int"]]})", "invalid length 2, expected struct PluginParameter with 8 elements"},
      {"[]", "invalid length 1, expected struct PluginManifest with 16 elements"},
      {"[1]", "invalid length 1, expected struct PluginManifest with 16 elements"},
      {R"([2,"a","A","k","v","au","d","c",[],[],[],"s","e",[],[],null,0])", "trailing characters"},
      {"\"x\"", "invalid type: string \"x\", expected struct PluginManifest"},
      {R"({"id":"x","name":"X"} x)", "trailing characters"},
      {R"({"Id":"x","name":"X"})", "missing field `id`"},
  };
  expect_text_errors(parse_plugin_manifest, cases);
  EXPECT_EQ(text_error(parse_plugin_manifest, "{\n  \"id\": \"x\",\n  \"id\": \"y\"\n}"), "duplicate field `id` at line 3 column 9");
}

TEST(TypesPluginManifest, RunnerViewReadsNineKeysInItsOwnOrder) {
  RuntimePluginManifest r = parse_runtime_plugin_manifest(testing::fixture("plugin_manifest.json"));
  EXPECT_EQ(r.entry_script, "grain/main.py");
  EXPECT_EQ(r.backends, (std::vector<std::string>{"cpu", "cuda"}));
  ASSERT_EQ(r.parameters.size(), 4u);
  EXPECT_EQ(r.parameters[2].options, (std::vector<std::string>{"soft", "hard"}));
  EXPECT_EQ(r.repo->required_checkpoints, std::vector<std::string>{"weights/grain.pth"});

  // The full reader refuses inputs given as a string; the runner's view does not read them.
  const char* odd_inputs = R"({"id":"x","name":"X","inputs":"clip","version":null})";
  EXPECT_EQ(without_position(text_error(parse_plugin_manifest, odd_inputs)), "invalid type: string \"clip\", expected a sequence");
  EXPECT_EQ(parse_runtime_plugin_manifest(odd_inputs).id, "x");

  // Fifth element entry_script, sixth script.
  RuntimePluginManifest a = parse_runtime_plugin_manifest(R"([3,"a","A","k","e.py","s.py",["cpu"],[],null])");
  EXPECT_EQ(a.entry_script, "e.py");
  EXPECT_EQ(a.script, "s.py");
  const TextCase cases[] = {
      {"[]", "invalid length 1, expected struct RuntimePluginManifest with 9 elements"},
      {"null", "invalid type: null, expected struct RuntimePluginManifest"},
      {R"({"id":"x","name":"X","repo":[5]})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"x","name":"X","repo":"src"})", "invalid type: string \"src\", expected struct RuntimePluginRepoConfig"},
      {R"({"parameters":[1]})", "invalid type: integer `1`, expected struct RuntimePluginParameter"},
      {R"({"parameters":[["a"]]})", "invalid length 1, expected struct RuntimePluginParameter with 8 elements"},
      {R"([2,"a","A","k","e","s",[],[],null,1])", "trailing characters"},
  };
  expect_text_errors(parse_runtime_plugin_manifest, cases);
}

TEST(TypesPluginManifest, ParameterValuesWrittenBackAsHeld) {
  PluginParameter p = parse_plugin_parameter(R"({"id":"a","type":"float","label":"A","min":0,"max":0.25,"default":{"b":1,"a":[1,2.5,-3]}})");
  EXPECT_EQ(compact_text(write_plugin_parameter(p)),
            R"({"id":"a","type":"float","label":"A","min":0.0,"max":0.25,"default":{"a":[1,2.5,-3],"b":1},"options":null,"required":false})");
  PluginParameter arr = parse_plugin_parameter(R"(["a","enum","A",null,null,"x",["x","y"],true])");
  EXPECT_EQ(arr.default_value, json::Json("x"));
  EXPECT_TRUE(arr.required);
  EXPECT_EQ(parse_plugin_parameter(R"(["a","int","A"])"), (PluginParameter{"a", "int", "A", {}, {}, {}, {}, false}));
  EXPECT_EQ(parse_runtime_plugin_parameter(R"(["a","int","A",1])").min, 1.0);
}

TEST(TypesPluginRepoConfig, DefaultsNullsAndTheWrittenForm) {
  PluginRepoConfig empty = parse_plugin_repo_config("{}");
  EXPECT_EQ(empty, PluginRepoConfig{});
  EXPECT_EQ(compact_text(write_plugin_repo_config(empty)),
            R"({"repo_root":null,"entry_module":null,"required_checkpoints":[],"allow_user_override":false,"allowed_override_roots":[]})");
  EXPECT_EQ(parse_plugin_repo_config("[]"), PluginRepoConfig{});
  EXPECT_EQ(parse_plugin_repo_config(R"(["src"])").repo_root, "src");
  PluginRepoConfig only_checkpoints = parse_plugin_repo_config(R"([null,null,["w/a.pth"]])");
  EXPECT_FALSE(only_checkpoints.repo_root);
  EXPECT_EQ(only_checkpoints.required_checkpoints, std::vector<std::string>{"w/a.pth"});
  EXPECT_FALSE(parse_plugin_repo_config(R"({"repo_root":null,"entry_module":null})").repo_root);
  PluginRepoConfig full = parse_plugin_repo_config(
      R"({"repo_root":"code","entry_module":"pkg.run","required_checkpoints":[],"allow_user_override":true,"allowed_override_roots":["/data"]})");
  EXPECT_EQ(compact_text(write_plugin_repo_config(full)),
            R"({"repo_root":"code","entry_module":"pkg.run","required_checkpoints":[],"allow_user_override":true,"allowed_override_roots":["/data"]})");

  const TextCase cases[] = {
      {R"({"required_checkpoints":null})", "invalid type: null, expected a sequence"},
      {R"({"allow_user_override":null})", "invalid type: null, expected a boolean"},
      {R"({"allowed_override_roots":"/data"})", "invalid type: string \"/data\", expected a sequence"},
      {R"({"repo_root":"a","repo_root":"b"})", "duplicate field `repo_root`"},
      {R"([null,null,[],false,[],1])", "trailing characters"},
      {"true", "invalid type: boolean `true`, expected struct PluginRepoConfig"},
  };
  expect_text_errors(parse_plugin_repo_config, cases);
}

TEST(TypesPluginRepoConfig, BothViewsReadAlikeAndDifferOnlyInTheirName) {
  const char* texts[] = {
      R"({"repo_root":"src","allow_user_override":true,"allowed_override_roots":["/a","/b"],"extra":{"x":[1]}})",
      R"(["src",null,["a.pth"]])",
  };
  for (const char* t : texts) {
    PluginRepoConfig full = parse_plugin_repo_config(t);
    RuntimePluginRepoConfig runner = parse_runtime_plugin_repo_config(t);
    EXPECT_EQ(full.repo_root, runner.repo_root);
    EXPECT_EQ(full.entry_module, runner.entry_module);
    EXPECT_EQ(full.required_checkpoints, runner.required_checkpoints);
    EXPECT_EQ(full.allow_user_override, runner.allow_user_override);
    EXPECT_EQ(full.allowed_override_roots, runner.allowed_override_roots);
  }
  EXPECT_EQ(text_error(parse_runtime_plugin_repo_config, "5"), "invalid type: integer `5`, expected struct RuntimePluginRepoConfig at line 1 column 1");
  EXPECT_EQ(text_error(parse_plugin_repo_config, R"({"allow_user_override":1})"),
            text_error(parse_runtime_plugin_repo_config, R"({"allow_user_override":1})"));
}

TEST(TypesCustomPluginPayload, TriStateOverrideAndParameterMaps) {
  CustomPluginPayload p = parse_custom_plugin_payload(
      R"({"plugin_kind":"effect","params":{"b":1,"a":{"x":null},"b":2},"repo_root_override":"/work/repo",)"
      R"("allow_user_repo_override":false,"allowed_override_roots":["/work"],"required_checkpoints":["w.pth"]})");
  EXPECT_EQ(p.params.at("b"), json::Json(2)) << "the later of two equal parameter keys stays";
  EXPECT_EQ(p.params.at("a").dump(), R"({"x":null})");
  EXPECT_EQ(p.allow_user_repo_override, false);
  EXPECT_EQ(p.repo_root_override, "/work/repo");

  EXPECT_EQ(parse_custom_plugin_payload("{}"), CustomPluginPayload{});
  EXPECT_FALSE(parse_custom_plugin_payload(R"({"allow_user_repo_override":null})").allow_user_repo_override);
  EXPECT_EQ(parse_custom_plugin_payload(R"([{},null,true])").allow_user_repo_override, true);

  const TextCase cases[] = {
      {R"({"params":{},"params":{}})", "duplicate field `params`"},
      {R"({"params":null})", "invalid type: null, expected a map"},
      {R"({"params":[1]})", "invalid type: sequence, expected a map"},
      {R"({"allow_user_repo_override":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"required_checkpoints":null})", "invalid type: null, expected a sequence"},
      {R"([{},null,null,[],[],0])", "trailing characters"},
  };
  expect_text_errors(parse_custom_plugin_payload, cases);
}

TEST(TypesHubPluginPackage, ManifestAndFiles) {
  HubPluginPackage pkg = parse_hub_plugin_package(testing::fixture("hub_plugin_package.json"));
  ASSERT_EQ(pkg.files.size(), 2u);
  EXPECT_EQ(pkg.files.at("grain/main.py"), "print(\"second copy wins\")\n");
  EXPECT_EQ(hub_package_manifest_text(pkg),
            "{\n  \"id\": \"film-grain\",\n  \"name\": \"Film Grain\",\n  \"parameters\": [],\n  \"schema_version\": 2\n}");
  // The manifest written to manifest.json reads as a plug-in manifest.
  EXPECT_EQ(parse_plugin_manifest(hub_package_manifest_text(pkg)).name, "Film Grain");

  HubPluginPackage null_manifest = parse_hub_plugin_package(R"({"manifest":null})");
  EXPECT_TRUE(null_manifest.manifest.is_null());
  EXPECT_TRUE(null_manifest.files.empty());
  EXPECT_EQ(parse_hub_plugin_package(R"([{"id":"a"}])").manifest, json::Json::parse(R"({"id":"a"})"));

  const TextCase cases[] = {
      {R"({"files":{}})", "missing field `manifest`"},
      {R"({"manifest":{},"files":{"a.py":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"manifest":{},"files":null})", "invalid type: null, expected a map"},
      {R"({"manifest":{},"manifest":{}})", "duplicate field `manifest`"},
      {"[]", "invalid length 0, expected struct HubPluginPackage with 2 elements"},
      {"[{},{},1]", "trailing characters"},
      {"", "EOF while parsing a value"},
  };
  expect_text_errors(parse_hub_plugin_package, cases);
}

}  // namespace
}  // namespace tavro::types

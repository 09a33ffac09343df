// Hub plug-in installs (a pinned package from the loopback host, or the page's manifest and
// files), the dependency check over the plug-ins and model folders, and preset installs.
#include "hub_test_support.h"

#include "types/record_writer.h"

#include "base/json/json_types.h"

using namespace tavro;
using namespace tavro::hubtest;
using Json = nlohmann::json;

namespace {

std::string upper(std::string text) {
  // The cast to unsigned char matters because toupper is undefined for negative values, which a
  // plain char may hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Calls the install functions directly with the test's environment, without the command table.
// Packages are served from the loopback host, and staging() names the folder that should be empty
// again after an install.
class HubInstalls : public HubTest {
 protected:
  // Serves `body` at /packages/<name> and answers its address.
  std::string serve(const std::string& name, const std::string& body) {
    host->put_file("packages/" + name, body);
    return host->url("/packages/" + name);
  }
  std::string install(const std::string& url, const std::optional<std::string>& checksum) {
    return hub::install_hub_plugin(env, "listing-1", "1.0.0", url, checksum);
  }
  fs::path staging() const { return hub_folder() / "plugin-staging"; }
};

const char* kGlowPackage = R"J({"manifest":{"name":"Glow","id":"glow","version":"1.0.0","requirements":[],"note":"caf\u00e9"},
  "files":{"main.py":"print('glow')\n","lib\\util.py":"X = 1\n","./docs/README.md":"# Glow\n"}})J";

}  // namespace

TEST_F(HubInstalls, PinnedPackageIsVerifiedStagedAndInstalled) {
  const std::string url = serve("glow.json", kGlowPackage);
  // The digest may come in capitals with blanks around it.
  const std::string path = install(url, "  " + upper(sha256_hex(kGlowPackage)) + " ");
  EXPECT_EQ(path, (plugins_folder() / "glow").string());
  // Manifest and files travel in the one package, so a single request is enough.
  EXPECT_EQ(requests(), 1);
  // The package request adds no header of its own (no user agent, no credentials).
  const auto stats = host->stats();
  for (const auto& [name, value] : stats.headers.at(0)) EXPECT_TRUE(name == "Host" || name == "Accept") << name;
  EXPECT_EQ(tree_of(plugins_folder() / "glow"), (std::vector<std::string>{"docs/README.md", "lib/util.py", "main.py", "manifest.json"}));
  EXPECT_EQ(read_file(plugins_folder() / "glow" / "lib" / "util.py"), "X = 1\n");
  // The manifest as staged: keys sorted, indented by two, UTF-8 kept, no final line break.
  EXPECT_EQ(read_file(plugins_folder() / "glow" / "manifest.json"),
            "{\n  \"id\": \"glow\",\n  \"name\": \"Glow\",\n  \"note\": \"caf\xC3\xA9\",\n  \"requirements\": [],\n  \"version\": \"1.0.0\"\n}");
  // The dependency step is announced even though the requirements list is empty.
  EXPECT_EQ(events, (std::vector<std::string>{"glow installing-dependencies", "glow complete"}));
  // The staging folder went away with the install.
  EXPECT_TRUE(fs::is_directory(staging()));
  EXPECT_TRUE(fs::is_empty(staging()));
  // The answer is the path the plug-in list reports.
  EXPECT_EQ(plugins::list_installed_plugins(env.plugins).at(0).path, path);
}

TEST_F(HubInstalls, RefusedBeforeAnyRequest) {
  const std::string url = serve("glow.json", kGlowPackage);
  struct Case {
    std::string url;
    std::optional<std::string> checksum;
    std::string error;
  };
  const std::string digest = sha256_hex(kGlowPackage);
  // The http address fails with and without a digest, so the address is judged before the
  // checksum. The last digest lacks its first character and has 63 left, one short of the required
  // length.
  const std::vector<Case> cases = {
      {host->http_url("/packages/glow.json"), std::nullopt, "Plugin package URL must use https"},
      {host->http_url("/packages/glow.json"), digest, "Plugin package URL must use https"},
      {"glow.json", digest, "Invalid package URL: relative URL without a base"},
      {url, std::nullopt, "checksum_sha256 is required for hub plugin installs"},
      {url, digest.substr(1), "checksum_sha256 must be a 64-character hex SHA-256 digest"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure([&] { install(c.url, c.checksum); }), c.error) << c.url;
  // The host is running and would serve the package, so a count of zero shows that the refusals
  // came before any download.
  EXPECT_EQ(requests(), 0);
  EXPECT_FALSE(fs::exists(hub_folder()));
}

TEST_F(HubInstalls, RefusedAfterTheDownload) {
  const std::string url = serve("glow.json", kGlowPackage);
  // Well formed, so it passes the format check and fails at the comparison. The message shows it
  // in lower case, which means the digest is folded before it is compared.
  const std::string wrong(64, 'A');
  EXPECT_EQ(failure([&] { install(url, wrong); }),
            "Plugin package checksum mismatch. expected=" + std::string(64, 'a') + ", actual=" + sha256_hex(kGlowPackage));
  EXPECT_EQ(requests(), 1);

  // The digest would not match either, but the status is looked at first and decides the message.
  EXPECT_EQ(failure([&] { install(host->url("/packages/none.json"), wrong); }),
            "Plugin package download failed with status 404 Not Found");

  // A redirect to plain http is not followed.
  host->set_rules(R"({"/packages/moved.json": {"redirect": ")" + host->http_url("/packages/glow.json") + R"("}})");
  EXPECT_EQ(failure([&] { install(host->url("/packages/moved.json"), sha256_hex(kGlowPackage)); }).rfind("Failed to download plugin package: ", 0),
            0u);
  host->set_rules("{}");

  // The digest is computed over the altered text, so the checksum passes and the parser is what
  // refuses the extra characters.
  const std::string trailing = std::string(kGlowPackage) + " x";
  EXPECT_EQ(failure([&] { install(serve("trailing.json", trailing), sha256_hex(trailing)); }).rfind("Failed to parse plugin package: ", 0), 0u);
  // Valid JSON with a matching digest still fails when the manifest is missing.
  const std::string no_manifest = R"({"files":{}})";
  EXPECT_EQ(failure([&] { install(serve("bare.json", no_manifest), sha256_hex(no_manifest)); }).rfind("Failed to parse plugin package: ", 0), 0u);

  // None of these installed or staged anything.
  EXPECT_TRUE(tree_of(plugins_folder()).empty());
  EXPECT_TRUE(tree_of(staging()).empty());
}

TEST_F(HubInstalls, TraversalIsRefusedAndInstalledPluginsStayUntouched) {
  const std::string url = serve("glow.json", kGlowPackage);
  install(url, sha256_hex(kGlowPackage));
  // Taken after the good install, so the comparison at the end covers the installed plug-in as
  // well as the rest of the tree.
  const auto before = tree_of(root);

  // The raw string needs its own delimiter, because the text contains a parenthesis directly
  // followed by a quote, which would end a plain one.
  const std::string evil =
      R"J({"manifest":{"id":"glow","name":"Evil"},"files":{"main.py":"print('evil')","../../../../evil.py":"x"}})J";
  // The package claims the id of the installed plug-in and its main.py is acceptable by itself.
  // One bad path must refuse the whole package, or glow would be overwritten in part.
  EXPECT_EQ(failure([&] { install(serve("evil.json", evil), sha256_hex(evil)); }), "Path traversal is not allowed: ../../../../evil.py");
  // A braced list of pairs that start with a string becomes a JSON object, so these rows are maps
  // from file name to content. The messages quote the path as it was given, before backslashes are
  // converted.
  for (const auto& [files, error] : std::vector<std::pair<Json, std::string>>{
           {{{"main.py", "x"}, {"C:\\Windows\\evil.py", "x"}}, "Absolute file paths are not allowed"},
           {{{"/tmp/evil.py", "x"}}, "Path traversal is not allowed: /tmp/evil.py"},
           {{{"sub\\..\\..\\evil.py", "x"}}, "Path traversal is not allowed: sub\\..\\..\\evil.py"},
       }) {
    // Handing the package over directly shows that the path checks also hold where no download or
    // checksum is involved.
    types::HubPluginPackage package{Json{{"id", "glow"}, {"name", "Evil"}}, files.get<std::map<std::string, std::string>>()};
    EXPECT_EQ(failure([&] { hub::install_hub_plugin_package(env, "listing-1", "2.0.0", package); }), error);
  }
  // The installed plug-in is as it was, nothing new was written anywhere under the test's root
  // (the package files on the host aside), and no staging folder is left.
  EXPECT_EQ(read_file(plugins_folder() / "glow" / "main.py"), "print('glow')\n");
  auto after = tree_of(root);
  // evil.json was put on the host after the snapshot and would otherwise show up as a difference.
  std::erase_if(after, [](const std::string& p) { return p.find("evil.json") != std::string::npos; });
  EXPECT_EQ(after, before);
  EXPECT_TRUE(tree_of(staging()).empty());
}

TEST_F(HubInstalls, InlineInstallsReplaceAndFailWhole) {
  types::HubPluginPackage v1{Json{{"id", "inline-fx"}, {"name", "Inline"}, {"version", "1"}},
                             {{"main.py", "v1\n"}, {"old.py", "gone later\n"}}};
  const std::string path = hub::install_hub_plugin_package(env, "listing-2", "1", v1);
  EXPECT_EQ(path, (plugins_folder() / "inline-fx").string());
  // Version 2 has no old.py, and the file must disappear: a new install replaces the folder and
  // does not merge into it.
  types::HubPluginPackage v2{Json{{"id", "inline-fx"}, {"name", "Inline"}, {"version", "2"}}, {{"main.py", "v2\n"}}};
  EXPECT_EQ(hub::install_hub_plugin_package(env, "listing-2", "2", v2), path);
  EXPECT_EQ(tree_of(plugins_folder() / "inline-fx"), (std::vector<std::string>{"main.py", "manifest.json"}));

  // A manifest that is not a plug-in manifest fails in the folder install; the staging folder goes.
  types::HubPluginPackage broken{Json(nullptr), {}};
  EXPECT_EQ(failure([&] { hub::install_hub_plugin_package(env, "listing-3", "1", broken); }).rfind("Invalid manifest: ", 0), 0u);
  // A files entry named "manifest.json" replaces the staged manifest.
  types::HubPluginPackage replaced{Json{{"id", "a"}, {"name", "A"}}, {{"manifest.json", R"({"id":"b","name":"B"})"}}};
  // The manifest passed in says "a" and the file says "b". The folder is named "b", so the id is
  // read from the staged file.
  EXPECT_EQ(hub::install_hub_plugin_package(env, "listing-4", "1", replaced), (plugins_folder() / "b").string());
  EXPECT_TRUE(tree_of(staging()).empty());
}

TEST_F(HubInstalls, StagingNames) {
  // The blank and the slash each turn into an underscore while the dot stays, so "1.0/beta"
  // becomes "1.0_beta".
  const fs::path dir = hub::create_hub_staging_dir(env, "my listing", "1.0/beta");
  const std::string name = dir.filename().string();
  ASSERT_EQ(name.rfind("my_listing-1.0_beta-", 0), 0u) << name;
  // The rest of the name differs from run to run, so the test checks its form: thirteen
  // characters, all of them digits.
  const std::string stamp = name.substr(std::string("my_listing-1.0_beta-").size());
  EXPECT_EQ(stamp.size(), 13u);
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(dir.parent_path(), staging());
}

using HubPresets = HubInstalls;

TEST_F(HubPresets, WrittenSortedAndReplacedWhole) {
  // The key "a" occurs twice and the last value wins, so [1] is written. The blank after the
  // closing brace is allowed.
  const std::string path = hub::install_hub_pipeline_preset(env, "my/preset", "2.0 beta", R"({"b":1,"a":[2.5,{"d":null,"c":"x"}],"a":[1]} )");
  EXPECT_EQ(path, (hub_folder() / "pipeline-presets" / "my_preset-2.0_beta.json").string());
  EXPECT_EQ(read_file(path), "{\n  \"a\": [\n    1\n  ],\n  \"b\": 1\n}");

  EXPECT_EQ(failure([&] { hub::install_hub_pipeline_preset(env, "my/preset", "2.0 beta", R"({"a":1} trailing)"); })
                .rfind("Invalid pipeline preset JSON: ", 0),
            0u);
  // The refused text left the earlier preset as it was, so parsing has to succeed before the file
  // is replaced.
  EXPECT_EQ(read_file(path), "{\n  \"a\": [\n    1\n  ],\n  \"b\": 1\n}");

  // Numbers keep their kind: the largest unsigned 64-bit value is not rounded through a
  // floating-point number, and 1e2 stays a float, written as 100.0.
  hub::install_hub_pipeline_preset(env, "my/preset", "2.0 beta", R"({"steps":[],"big":18446744073709551615,"neg":-3,"f":1e2})");
  EXPECT_EQ(read_file(path), "{\n  \"big\": 18446744073709551615,\n  \"f\": 100.0,\n  \"neg\": -3,\n  \"steps\": []\n}");
  // Replacing the preset leaves one file, with no temporary file beside it.
  EXPECT_EQ(tree_of(hub_folder() / "pipeline-presets"), (std::vector<std::string>{"my_preset-2.0_beta.json"}));

  // Any JSON value is accepted, not just an object. Empty id and version leave the hyphen between
  // them, which gives "-.json".
  EXPECT_EQ(read_file(hub::install_hub_pipeline_preset(env, "", "", "42")), "42");
  EXPECT_EQ(fs::path(hub::install_hub_pipeline_preset(env, "", "", "\"text\"")).filename(), "-.json");
}

// Hands the check three model folders that do not exist until a test creates them, so the first
// check runs with nothing on disk.
class HubDependencies : public HubTest {
 protected:
  hub::HubModelFolders folders() const {
    return hub::HubModelFolders{root / "app", root / "custom", root / "primary"};
  }
  types::HubDependencyCheckResult check(const std::vector<std::string>& ids, const std::vector<std::string>& names) const {
    return hub::check_hub_dependencies(env.plugins, folders(), ids, names);
  }
};

TEST_F(HubDependencies, PluginsAndModelFiles) {
  EXPECT_EQ(types::compact_text(types::write_hub_dependency_check_result(check({}, {}))),
            R"({"missingPlugins":[],"missingModels":[]})");

  // A plug-in in a folder named other than its id counts by its id.
  write_file(plugins_folder() / "folder-name" / "manifest.json", R"({"id":"Foo","name":"Foo"})");
  // The manifest has no name, so the folder does not count as an installed plug-in and "broken" is
  // reported missing.
  write_file(plugins_folder() / "broken" / "manifest.json", R"({"id":"broken"})");
  write_file(root / "app" / "marketplace-models" / "rife" / "model.onnx", "m");
  write_file(root / "custom" / "._y.onnx", "apple double");
  write_file(root / "custom" / "z.onnx" / "inner.bin", "a folder named like a model");
  write_file(root / "primary" / "deep" / "er" / "y.onnx", "y");
  // A link back to an ancestor is walked once.
  fs::create_directory_symlink(root / "custom", root / "custom" / "loop");

  // Ids and file names are compared with case, so "foo" and "Model.onnx" are missing beside "Foo"
  // and "model.onnx". Models are matched by bare file name at any depth: "y.onnx" is found,
  // "deep/er/y.onnx" is not. A folder called z.onnx is no model, though inner.bin inside it is
  // found.
  const auto r = check({"Foo", "foo", "folder-name", "broken", "bar", "bar"},
                       {"model.onnx", "Model.onnx", "._y.onnx", "y.onnx", "deep/er/y.onnx", "z.onnx", "inner.bin", "none", "none"});
  // Missing entries keep the order of the request, and "bar", asked for twice, is reported twice.
  EXPECT_EQ(r.missing_plugins, (std::vector<std::string>{"foo", "folder-name", "broken", "bar", "bar"}));
  EXPECT_EQ(r.missing_models, (std::vector<std::string>{"Model.onnx", "._y.onnx", "deep/er/y.onnx", "z.onnx", "none", "none"}));

  // Missing model folders are no failure; a model folder that is a file is.
  fs::remove_all(root / "custom");
  fs::remove_all(root / "primary");
  EXPECT_EQ(check({}, {"model.onnx"}).missing_models, std::vector<std::string>{});
  write_file(root / "custom", "not a folder");
  // Nothing is asked for, yet the call fails: the model folders are read even when the list of
  // names is empty.
  EXPECT_EQ(failure([&] { check({}, {}); }).rfind("Failed reading " + (root / "custom").string() + ": ", 0), 0u);
}

// The plugins folder as a registry: listing, lookup, installs from a folder, removal and the file
// listing, on fixture folders.
#include "plugin_test_support.h"

#include <set>

using namespace tavro;
using namespace tavro::pluginstest;

namespace {

// Builds plug-in folders on disk, some of them broken, calls the folder functions with env, and
// checks both the returned value or message and what is left on disk. Lookup goes by the id in the
// manifest, while removal and reading go by the folder name. The two agree after an install, which
// names the folder after the id, and the tests place folders by hand where they should differ.
// Progress and complaints reported along the way are gathered in events and error_lines.
const std::string kBlur = R"({"id":"blur","name":"Blur","version":"1.0","parameters":[{"id":"radius","type":"int","label":"Radius","min":1,"max":9}]})";

// A set makes the comparison independent of the order in which the directory is read.
std::set<std::string> ids(const std::vector<types::InstalledPlugin>& list) {
  std::set<std::string> out;
  for (const auto& p : list) out.insert(p.manifest.id);
  return out;
}

}  // namespace

// One bad folder must not spoil the listing: two usable plug-ins sit among three broken manifests,
// a folder without a manifest and a loose file.
TEST_F(PluginsTest, AFreshListingCreatesTheFolderAndSkipsBrokenPlugins) {
  EXPECT_TRUE(plugins::list_installed_plugins(env).empty());
  EXPECT_TRUE(fs::is_directory(plugins()));

  write_file(plugins() / "good" / "manifest.json", R"({"id":"good","name":"Good","kind":"Effect"})");
  write_file(plugins() / "renamed" / "manifest.json", R"({"id":"other-id","name":"Other"})");
  write_file(plugins() / "nojson" / "manifest.json", "{");
  write_file(plugins() / "badkind" / "manifest.json", R"({"id":"k","name":"K","kind":"filter"})");
  // The length is given because the text contains zero bytes, at which a plain C string would end.
  // The byte 0xFF cannot occur in UTF-8, so this fails on reading, before any JSON is parsed.
  write_file(plugins() / "utf16" / "manifest.json", std::string("\xff\xfe{\0}\0", 6));
  write_file(plugins() / "empty" / "readme.txt", "no manifest");
  write_file(plugins() / "loose-file", "x");

  const auto list = plugins::list_installed_plugins(env);
  EXPECT_EQ(ids(list), (std::set<std::string>{"good", "other-id"}));
  for (const auto& p : list) {
    EXPECT_TRUE(p.installed);
    EXPECT_EQ(fs::path(p.path).parent_path(), plugins());
    if (p.manifest.id == "good") EXPECT_EQ(p.manifest.kind, "effect");
    // The reported path follows the real folder, even where its name differs from the id.
    if (p.manifest.id == "other-id") EXPECT_EQ(fs::path(p.path).filename(), "renamed");
  }
  std::set<std::string> lines(error_lines.begin(), error_lines.end());
  // One line each for nojson, badkind and utf16. The folder without a manifest and the loose file
  // are skipped without a message.
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(error_lines);
  // Just the beginning is compared, since the rest is the JSON parser's own wording.
  const std::string invalid = "[Plugins] Invalid manifest in " + (plugins() / "nojson").string() + ": ";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(invalid, 0) == 0; }), 1);
  EXPECT_TRUE(lines.count("[Plugins] Invalid manifest in " + (plugins() / "badkind").string() +
                          ": Plugin kind must be either 'effect' or 'inference'"));
  EXPECT_TRUE(lines.count("[Plugins] Failed to read manifest " + (plugins() / "utf16" / "manifest.json").string() +
                          ": stream did not contain valid UTF-8"));

  // Found by manifest id, case-sensitively; broken ones are passed over silently.
  EXPECT_EQ(plugins::find_installed_plugin(env, "other-id").folder, plugins() / "renamed");
  // Lookup does not check the form of an id, so "../x" gets the same answer as an unknown name.
  EXPECT_EQ(failure([&] { plugins::find_installed_plugin(env, "Good"); }), "Plugin not found: Good");
  EXPECT_EQ(failure([&] { plugins::find_installed_plugin(env, "../x"); }), "Plugin not found: ../x");

  // A copy is changed so that env keeps its data folder. Without one there is no place to list,
  // and this is an error rather than an empty list.
  plugins::PluginEnvironment unknown = env;
  unknown.app_data_dir.reset();
  EXPECT_EQ(failure([&] { plugins::list_installed_plugins(unknown); }), "unknown path");
}

// The second version lacks two things the first one had, which tells a replacement apart from a
// copy laid over the old files.
TEST_F(PluginsTest, InstallCopiesTheFolderAndAReinstallReplacesItWhole) {
  const fs::path v1 = source("v1", kBlur, {{"main.py", "v1"}, {"old_only.py", "gone later"}, {"lib/util.py", "u"}});
  const types::InstalledPlugin first = plugins::install_plugin_from_folder(env, v1);
  EXPECT_EQ(first.path, (plugins() / "blur").string());
  EXPECT_EQ(events, (std::vector<std::string>{"installing-dependencies: Installing plugin Python dependencies",
                                              "complete: Plugin installed successfully"}));
  const auto listed = plugins::list_installed_plugins(env);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, first.path);
  // Comparing the written forms covers the whole record, manifest included, in a single check.
  EXPECT_EQ(types::write_installed_plugin(listed[0]), types::write_installed_plugin(first));

  const fs::path v2 = source("v2", R"({"id":"blur","name":"Blur 2"})", {{"main.py", "v2"}});
  plugins::install_plugin_from_folder(env, v2);
  EXPECT_FALSE(fs::exists(plugins() / "blur" / "old_only.py"));
  EXPECT_FALSE(fs::exists(plugins() / "blur" / "lib"));
  EXPECT_EQ(plugins::find_installed_plugin(env, "blur").manifest.name, "Blur 2");
  // No staging copies are left behind.
  EXPECT_TRUE(fs::is_empty(*env.app_data_dir / ".tavro" / "plugin-install-staging"));
}

// The new version is copied to a staging folder before it replaces anything, so an error halfway
// leaves main.py at "v1" and the staging folder empty.
TEST_F(PluginsTest, AFailedCopyKeepsThePreviousInstall) {
  plugins::install_plugin_from_folder(env, source("v1", kBlur, {{"main.py", "v1"}}));
  const fs::path v2 = source("v2", kBlur, {{"main.py", "v2"}, {"secret.py", "unreadable"}});
  fs::permissions(v2 / "secret.py", fs::perms::none);
  // Root can read a file whatever its permission bits say, so the copy would succeed and there
  // would be no failure to observe.
  if (::geteuid() != 0) {
    EXPECT_EQ(failure([&] { plugins::install_plugin_from_folder(env, v2); }), "Permission denied");
    std::ifstream in(plugins() / "blur" / "main.py");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "v1");
    EXPECT_TRUE(fs::is_empty(*env.app_data_dir / ".tavro" / "plugin-install-staging"));
  }
  fs::permissions(v2 / "secret.py", fs::perms::owner_all);
}

// The sources run from not being a folder, through a missing or unreadable manifest, to an id that
// must not become a folder name.
TEST_F(PluginsTest, InstallRefusesBadSourcesWithoutWritingAnything) {
  write_file(root / "a-file", "x");
  fs::create_directories(root / "no-manifest");
  struct Case {
    fs::path source;
    std::string text;
  };
  const std::vector<Case> cases = {
      {root / "a-file", "Source path must be a directory containing a manifest.json"},
      {root / "missing", "Source path must be a directory containing a manifest.json"},
      {root / "no-manifest", "No manifest.json found in plugin directory"},
      {source("bad-json", "{\"id\":"), "Invalid manifest: "},
      {source("empty-id", R"({"id":"","name":"E"})"), "Plugin id cannot be empty"},
      {source("dot-id", R"({"id":".","name":"E"})"), "Plugin id contains invalid path characters"},
  };
  for (const auto& c : cases) {
    const std::string text = failure([&] { plugins::install_plugin_from_folder(env, c.source); });
    // Cut to the length of the expected text, because "Invalid manifest: " is followed by the
    // parser's own details. The other rows are compared the same way.
    EXPECT_EQ(text.substr(0, c.text.size()), c.text) << c.source;
    EXPECT_FALSE(text.empty());
  }
  // Refusals may come before the plugins folder is even created, so both an absent and an empty
  // folder are accepted.
  EXPECT_TRUE(!fs::exists(plugins()) || fs::is_empty(plugins()));

  // The installed copy itself, and a folder that holds the plugins folder, are refused.
  plugins::install_plugin_from_folder(env, source("v1", kBlur));
  // The reinstall would replace the very folder it is copying from.
  EXPECT_EQ(failure([&] { plugins::install_plugin_from_folder(env, plugins() / "blur"); }),
            "Source path cannot be the installed plugin folder or contain the plugins folder");
  // The manifest is added so that the refusal is about the location: without it the folder would
  // be turned away for having no manifest.js on. Copying this folder would also take in the
  // plugins folder beneath it.
  write_file(*env.app_data_dir / "manifest.json", kBlur);
  EXPECT_EQ(failure([&] { plugins::install_plugin_from_folder(env, *env.app_data_dir); }),
            "Source path cannot be the installed plugin folder or contain the plugins folder");
  EXPECT_TRUE(fs::exists(plugins() / "blur" / "main.py"));
}

// Uses a folder whose name and id differ, and a link leading outside, to show what a removal
// touches.
TEST_F(PluginsTest, RemovalGoesByFolderNameAndStaysInsideThePluginsFolder) {
  plugins::install_plugin_from_folder(env, source("v1", kBlur));
  write_file(plugins() / "hand-placed" / "manifest.json", R"({"id":"by-hand","name":"H"})");
  const fs::path outside = root / "outside";
  write_file(outside / "keep.txt", "x");
  fs::create_directory_symlink(outside, plugins() / "linked");

  // The id "by-hand" belongs to the folder "hand-placed". Removal looks for a folder called
  // "by-hand", finds none and counts that as done.
  EXPECT_EQ(failure([&] { plugins::remove_plugin(env, "by-hand"); }), "");  // nothing named so
  EXPECT_TRUE(fs::exists(plugins() / "hand-placed"));
  // These would lead to the plugins folder itself or beyond it, so each one must be refused with
  // some message; the wording is not fixed here.
  for (const std::string id : {".", "..", "a\\b", "../outside"})
    EXPECT_NE(failure([&] { plugins::remove_plugin(env, id); }), "") << id;
  EXPECT_TRUE(fs::exists(plugins()));

  plugins::remove_plugin(env, "linked");  // the link goes, not what it points to
  EXPECT_FALSE(fs::exists(plugins() / "linked"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  plugins::remove_plugin(env, "blur");
  EXPECT_FALSE(fs::exists(plugins() / "blur"));
  EXPECT_EQ(failure([&] { plugins::remove_plugin(env, "blur"); }), "");
}

// Each entry below is there for one reason to be kept or left out, and the expected key set
// further down is the answer for them together.
TEST_F(PluginsTest, FileListingKeepsTextFilesAndStopsAtLinkCycles) {
  const fs::path folder = plugins() / "lister";
  write_file(folder / "manifest.json", "{}");
  write_file(folder / "src" / "run.py", "print(1)\n");
  write_file(folder / "empty.txt", "");
  // .git, node_modules and __pycache__ are skipped at whatever depth they appear. The match is
  // case-sensitive, so .GIT below is an ordinary folder, and the test needs a file system that
  // tells the two apart.
  write_file(folder / ".git" / "HEAD", "ref");
  write_file(folder / "deep" / "node_modules" / "x.js", "x");
  write_file(folder / "src" / "__pycache__" / "run.pyc", "x");
  write_file(folder / ".GIT" / "kept.txt", "kept");
  // Not valid UTF-8, so it is left out without failing the listing. The length of 3 keeps the
  // leading zero byte.
  write_file(folder / "model.bin", std::string("\x00\xff\xfe", 3));
  // 2 × 1024 × 1024 = 2097152 bytes is the largest size kept; the next file is one byte longer and
  // is dropped.
  write_file(folder / "exact.txt", std::string(2'097'152, 'a'));
  write_file(folder / "over.txt", std::string(2'097'153, 'a'));
  fs::create_directory_symlink(folder, folder / "src" / "loop");  // back to the root
  write_file(root / "private" / "id_key", "secret");
  fs::create_symlink(root / "private" / "id_key", folder / "key");  // out of the plug-in
  fs::create_directory_symlink(root / "private", folder / "private");
  fs::create_symlink(folder / "src" / "run.py", folder / "run-link.py");  // inside: followed

  const auto files = plugins::read_plugin_files(env, "lister");
  std::set<std::string> keys;
  for (const auto& [k, v] : files) keys.insert(k);
  // Nothing appears under src/loop, which would list the plug-in again inside itself, nor for the
  // two links into private. The link that stays inside is listed under its own name.
  EXPECT_EQ(keys, (std::set<std::string>{"manifest.json", "src/run.py", "empty.txt", ".GIT/kept.txt", "exact.txt", "run-link.py"}));
  EXPECT_EQ(files.at("src/run.py"), "print(1)\n");

  EXPECT_EQ(failure([&] { plugins::read_plugin_files(env, "a\\b"); }), "Plugin id contains invalid path characters");
  EXPECT_EQ(failure([&] { plugins::read_plugin_files(env, "nothing"); }), "Plugin directory not found: nothing");
  write_file(plugins() / "plain-file", "x");
  // A plain file of that name is treated like a missing folder.
  EXPECT_EQ(failure([&] { plugins::read_plugin_files(env, "plain-file"); }), "Plugin directory not found: plain-file");
}

// An install follows a link when its target lies within the source, and leaves out links that lead
// back to the root or outside.
TEST_F(PluginsTest, CopyStopsAtLinkCyclesAndLinksOutOfTheSource) {
  const fs::path v1 = source("cyclic", kBlur, {{"main.py", "x"}, {"lib/util.py", "u"}});
  fs::create_directory_symlink(v1, v1 / "again");
  write_file(root / "private" / "id_key", "secret");
  fs::create_symlink(root / "private" / "id_key", v1 / "key");
  fs::create_symlink(v1 / "lib" / "util.py", v1 / "util-link.py");
  plugins::install_plugin_from_folder(env, v1);
  EXPECT_TRUE(fs::exists(plugins() / "blur" / "main.py"));
  EXPECT_FALSE(fs::exists(plugins() / "blur" / "again"));
  EXPECT_FALSE(fs::exists(plugins() / "blur" / "key"));
  // symlink_status looks at the entry itself without following it, so this proves that the
  // contents were copied. A copied link would still point into the source folder and break once
  // that is deleted.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(plugins() / "blur" / "util-link.py")));
}

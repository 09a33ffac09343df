// The plug-in commands through the command table, with the application's own folders (a fresh
// XDG data folder per test) and the events the page receives.
#include "commands/plugins/register_plugin_commands.h"
#include "plugin_test_support.h"
#include "support/fake_app.h"

#include <cstdlib>

using namespace tavro;
using namespace tavro::pluginstest;
using Json = nlohmann::json;

namespace {

// Calls the plug-in commands by name with JSON arguments, so argument names, answers and error
// texts are checked as the page meets them. SetUp points the data folder into the test's own root,
// registers the commands in the table and collects the install progress events as text. Tests then
// go through call() for the whole outcome or error() for the message, and compare the result with
// the folders on disk and the collected events.
class PluginCommands : public PluginsTest {
 protected:
  // The base SetUp comes first because root is used straight after it. The index address is
  // cleared so that a value from the surrounding shell cannot steer an install.
  void SetUp() override {
    PluginsTest::SetUp();
    ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    ::unsetenv("TAVRO_PACKAGE_INDEX_URL");
    plugins::register_plugin_commands(table);
    app.events.set_sink([this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mutex);
      if (name == "plugin-install-progress") progress.push_back(payload.dump());
    });
  }
  tavro::testing::Outcome call(const std::string& name, Json payload = Json::object()) { return app.call(table, name, std::move(payload)); }
  // Spelled out here instead of being asked from the commands, so that get_plugins_directory and
  // the install path are checked against an independent value.
  fs::path app_plugins() const { return root / "xdg" / "com.tavro.app" / ".tavro" / "plugins"; }
  // A success gives "(ok)", so a call that should have failed shows up as a text mismatch. Reading
  // a null or object answer as a string would throw instead.
  std::string error(const std::string& name, Json payload) {
    auto o = call(name, std::move(payload));
    return o.ok ? "(ok)" : o.value.get<std::string>();
  }

  surface::CommandTable table;
  tavro::testing::FakeApp app;
  std::vector<std::string> progress;
};

// The keys must be in the order in which the commands send them, since events are compared as
// dumped text. The ordered type keeps that order; plain JSON would sort message before phase.
std::string event(const std::string& id, const std::string& phase, const std::string& message) {
  nlohmann::ordered_json j{{"plugin_id", id}, {"phase", phase}, {"message", message}};
  return j.dump();
}

}  // namespace

TEST_F(PluginCommands, AreRegisteredOnTheBlockingPool) {
  for (const char* name : {"list_plugins", "get_plugin_manifest", "install_plugin", "remove_plugin", "get_plugins_directory",
                           "validate_plugin_parameters", "read_plugin_files"}) {
    // The assertion below has to stop the test when a name is not registered, because the entry is
    // dereferenced next.
    const surface::CommandEntry* entry = table.find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->mode, surface::CommandMode::AsyncBlocking) << name;
  }
}

// One plug-in goes through its whole life here, and the steps depend on each other: the first
// listing creates the folder, and the later calls need the installed "glow".
TEST_F(PluginCommands, InstallListValidateReadAndRemove) {
  auto listed = call("list_plugins");
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(listed.value, Json::array());
  EXPECT_TRUE(fs::is_directory(app_plugins()));
  EXPECT_EQ(call("get_plugins_directory").value, app_plugins().string());

  const fs::path src = source("glow", R"({"id":"glow","name":"Glow","parameters":[
      {"id":"gain","type":"float","label":"Gain","min":0,"max":2},{"id":"mode","type":"enum","label":"Mode","options":["a","b"]}]})",
                              {{"main.py", "print(1)\n"}, {"docs/README.md", "# Glow\n"}});
  auto installed = call("install_plugin", {{"sourcePath", src.string()}});
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(installed.value["path"], (app_plugins() / "glow").string());
  EXPECT_EQ(installed.value["installed"], true);
  EXPECT_EQ(installed.value["manifest"]["entry_script"], "main.py");
  EXPECT_EQ(installed.value["manifest"]["repo"], nullptr);
  // With no requirements in the manifest there are two events and no pip phase between them.
  EXPECT_EQ(progress, (std::vector<std::string>{event("glow", "installing-dependencies", "Installing plugin Python dependencies"),
                                                event("glow", "complete", "Plugin installed successfully")}));
  listed = call("list_plugins");
  ASSERT_EQ(listed.value.size(), 1u);
  // Listing reads the plug-in back from disk and must give the same JSON that the install
  // answered.
  EXPECT_EQ(listed.value[0], installed.value);
  EXPECT_EQ(call("get_plugin_manifest", {{"pluginId", "glow"}}).value, installed.value["manifest"]);

  EXPECT_EQ(call("validate_plugin_parameters", {{"pluginId", "glow"}, {"params", {{"gain", 1.5}, {"mode", "b"}}}}).value, nullptr);
  // Both values are invalid, 3 being above the maximum of 2 and "c" not an option; gain is
  // declared first, so its message is the one returned.
  EXPECT_EQ(error("validate_plugin_parameters", {{"pluginId", "glow"}, {"params", {{"gain", 3}, {"mode", "c"}}}}),
            "Parameter 'gain' must be <= 2");
  EXPECT_EQ(error("validate_plugin_parameters", {{"pluginId", "nope"}, {"params", Json::object()}}), "Plugin not found: nope");
  // rfind with position 0 tests for a prefix. The text after the colon describes the JSON mismatch
  // and is left open.
  EXPECT_EQ(error("validate_plugin_parameters", {{"pluginId", "glow"}, {"params", Json::array()}}).rfind(
                "invalid args `params` for command `validate_plugin_parameters`: ", 0),
            0u);

  auto files = call("read_plugin_files", {{"pluginId", "glow"}});
  ASSERT_TRUE(files.ok);
  EXPECT_EQ(files.value["docs/README.md"], "# Glow\n");
  // Three files: main.py, docs/README.md and the manifest itself.
  EXPECT_EQ(files.value.size(), 3u);

  // Lookup compares the id with those in the manifests, so a path-like id is merely not found.
  // Removal builds on the folder name and refuses such an id outright.
  EXPECT_EQ(error("get_plugin_manifest", {{"pluginId", "../glow"}}), "Plugin not found: ../glow");
  EXPECT_EQ(error("get_plugin_manifest", Json::object()).rfind("invalid args `pluginId` for command `get_plugin_manifest`: ", 0), 0u);
  EXPECT_EQ(error("remove_plugin", {{"pluginId", ".."}}), "Plugin id contains invalid path characters");
  EXPECT_EQ(call("remove_plugin", {{"pluginId", "glow"}}).value, nullptr);
  // Removing a plug-in that is already gone succeeds, so a repeated request is harmless.
  EXPECT_EQ(call("remove_plugin", {{"pluginId", "glow"}}).value, nullptr);
  EXPECT_EQ(call("list_plugins").value, Json::array());
}

TEST_F(PluginCommands, ARequirementFailureIsReportedAndThePluginStaysInstalled) {
  // A shell script takes the place of the bundled interpreter at the path where the install looks
  // for it. It answers a "-c" probe with success and fails any other call with one line on stderr,
  // so the outcome does not depend on a real Python or a network.
  const fs::path python = root / "xdg" / "tavro" / "external" / "windows-x86" / "python" / "python.exe";
  write_file(python, "#!/bin/sh\n[ \"$1\" = \"-c\" ] && exit 0\necho 'ERROR: No matching distribution found for nothing-here' >&2\nexit 1\n");
  // Without the execute bit the script could not be started, and the install would fail for
  // another reason than the one tested.
  fs::permissions(python, fs::perms::owner_all);
  ::setenv("TAVRO_PACKAGE_INDEX_URL", "https://127.0.0.1:9/simple", 1);
  const fs::path src = source("needs", R"({"id":"needs","name":"Needs","requirements":["nothing-here==1.0"]})");

  const std::string text = error("install_plugin", {{"sourcePath", src.string()}});
  EXPECT_EQ(text, "Failed to install plugin dependencies with bundled Python. requirements=[\"nothing-here==1.0\"] "
                  "stderr='ERROR: No matching distribution found for nothing-here' stdout=''");
  // The script's stderr line arrives as a pip-log event, and the closing error event carries the
  // same text as the command's own failure.
  EXPECT_EQ(progress, (std::vector<std::string>{
                          event("needs", "installing-dependencies", "Installing plugin Python dependencies"),
                          event("needs", "pip-start", "Starting pip install"),
                          event("needs", "pip-log", "ERROR: No matching distribution found for nothing-here"),
                          event("needs", "error", text)}));
  // The files were put in place before the requirements were tried, and the failure does not undo
  // that.
  EXPECT_EQ(call("list_plugins").value.size(), 1u);
  ::unsetenv("TAVRO_PACKAGE_INDEX_URL");
}

// The hub commands through the command table, with the application's own folders (a fresh XDG
// data folder per test), the settings read from the environment and the bridge's argument names.
#include "commands/hub/register_hub_commands.h"
#include "hub_test_support.h"
#include "support/fake_app.h"

#include <cstdlib>

using namespace tavro;
using namespace tavro::hubtest;
using Json = nlohmann::json;

namespace {

// Runs the commands as the page would, by name and with JSON arguments. The environment variables
// point them at the test's own folder and host, and the event sink collects install progress for
// the tests to count.
class HubCommands : public HubTest {
 protected:
  void SetUp() override {
    // Has to come first, because the lines below use the root folder and the host that the base
    // fixture provides.
    HubTest::SetUp();
    ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    ::setenv("TAVRO_GITHUB_API_URL", (host->url("/gh") + "/").c_str(), 1);
    ::setenv("TAVRO_HUGGINGFACE_URL", host->url("/hf").c_str(), 1);
    ::setenv("TAVRO_CA_BUNDLE", host->ca_file().c_str(), 1);
    hub::register_hub_commands(table);
    app.events.set_sink([this](const std::string& name, const nlohmann::ordered_json& payload) {
      // Events may arrive on another thread than the test's, so the list is filled under the lock.
      std::lock_guard lock(mutex);
      if (name == "plugin-install-progress") progress.push_back(payload.dump());
    });
  }
  void TearDown() override {
    // The variables belong to the whole process; left set, they would point later tests at a host
    // that is gone.
    for (const char* name : {"TAVRO_GITHUB_API_URL", "TAVRO_HUGGINGFACE_URL", "TAVRO_CA_BUNDLE"}) ::unsetenv(name);
    HubTest::TearDown();
  }
  tavro::testing::Outcome call(const std::string& name, Json payload) { return app.call(table, name, std::move(payload)); }
  // Answers the error text of a call that should fail. An unexpected success comes back marked
  // "(ok) ", so it cannot pass for one of the expected messages.
  std::string error(const std::string& name, Json payload) {
    auto o = call(name, std::move(payload));
    return o.ok ? "(ok) " + o.text : o.value.get<std::string>();
  }
  fs::path app_data() const { return root / "xdg" / "com.tavro.app"; }

  surface::CommandTable table;
  tavro::testing::FakeApp app;
  std::vector<std::string> progress;
};

}  // namespace

TEST_F(HubCommands, AreRegisteredOnTheBlockingPool) {
  for (const char* name : {"fetch_github_listing_data", "fetch_huggingface_listing_data", "install_hub_plugin",
                           "install_hub_plugin_inline", "check_hub_dependencies", "install_hub_pipeline_preset"}) {
    const surface::CommandEntry* entry = table.find(name);
    // Stops the test here if the command is unknown, since the next line dereferences the entry.
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->mode, surface::CommandMode::AsyncBlocking) << name;
  }
}

TEST_F(HubCommands, ListingsFromTheConfiguredHosts) {
  host->put_file("gh/repos/o/r/releases", "[]");
  // A null includePrereleases is accepted like a missing option, whereas the string "yes" below is
  // refused for its type. No readme is served, and the listing answers null for it without
  // failing.
  auto gh = call("fetch_github_listing_data", {{"repoUrl", "https://github.com/o/r"}, {"includePrereleases", nullptr}});
  ASSERT_TRUE(gh.ok) << gh.text;
  EXPECT_EQ(gh.text, R"({"owner":"o","repo":"r","readmeMarkdown":null,"readmeHtmlUrl":null,"releases":[]})");
  // rfind with position 0 matches at the start only, so this compares the fixed prefix and leaves
  // the parser's own wording after it open.
  EXPECT_EQ(error("fetch_github_listing_data", {{"repoUrl", "https://github.com/o/r"}, {"includePrereleases", "yes"}})
                .rfind("invalid args `includePrereleases` for command `fetch_github_listing_data`: ", 0),
            0u);
  EXPECT_EQ(error("fetch_github_listing_data", Json::object()).rfind("invalid args `repoUrl` for command `fetch_github_listing_data`: ", 0),
            0u);

  // The body is JSON text inside a JSON string, hence the escaped quotes. It holds just the sha,
  // so the remaining fields must come out as null or empty.
  host->set_rules(R"({"/hf/api/models/org/m": {"body": "{\"sha\":\"s\"}"}})");
  // The address is accepted without a scheme.
  auto hf = call("fetch_huggingface_listing_data", {{"repoUrl", "huggingface.co/org/m"}});
  ASSERT_TRUE(hf.ok) << hf.text;
  EXPECT_EQ(hf.text, R"({"repoId":"org/m","sha":"s","lastModified":null,"modelCardMarkdown":null,"refs":[]})");
}

TEST_F(HubCommands, InstallsThroughTheBridgeArguments) {
  const std::string package = R"({"manifest":{"id":"pinned","name":"Pinned"},"files":{"main.py":"print(1)\n"}})";
  host->put_file("packages/pinned.json", package);
  const Json pinned{{"listingId", "l1"}, {"version", "1.0.0"}, {"packageUrl", host->url("/packages/pinned.json")}};
  // A missing checksum and an explicit null give the same error, and the request count below shows
  // that both are refused before anything is downloaded.
  EXPECT_EQ(error("install_hub_plugin", pinned), "checksum_sha256 is required for hub plugin installs");
  Json with_null = pinned;
  with_null["checksumSha256"] = nullptr;
  EXPECT_EQ(error("install_hub_plugin", with_null), "checksum_sha256 is required for hub plugin installs");
  EXPECT_EQ(requests(), 0);
  Json with_digest = pinned;
  // The digest covers the exact bytes served, so package text and checksum must come from the same
  // string.
  with_digest["checksumSha256"] = sha256_hex(package);
  auto installed = call("install_hub_plugin", with_digest);
  ASSERT_TRUE(installed.ok) << installed.text;
  // The folder is named after the manifest's id, not after the listing id "l1".
  EXPECT_EQ(installed.value, (app_data() / ".tavro" / "plugins" / "pinned").string());
  EXPECT_EQ(progress.size(), 2u);

  // Inline installs carry manifest and files in the arguments and need no checksum. The backslash
  // in the file name counts as a separator, so the file lands in a folder "sub".
  auto inline_install = call("install_hub_plugin_inline", {{"listingId", "l2"},
                                                          {"version", "1"},
                                                          {"manifest", {{"id", "inline"}, {"name", "Inline"}}},
                                                          {"files", {{"sub\\main.py", "print(2)\n"}}}});
  ASSERT_TRUE(inline_install.ok) << inline_install.text;
  EXPECT_EQ(inline_install.value, (app_data() / ".tavro" / "plugins" / "inline").string());
  EXPECT_TRUE(fs::is_regular_file(app_data() / ".tavro" / "plugins" / "inline" / "sub" / "main.py"));
  EXPECT_EQ(error("install_hub_plugin_inline", {{"listingId", "l2"}, {"version", "1"}, {"manifest", nullptr}})
                .rfind("invalid args `files` for command `install_hub_plugin_inline`: ", 0),
            0u);

  // Relies on the two installs above: "pinned" and "inline" are found, which leaves "other"
  // missing.
  auto deps = call("check_hub_dependencies", {{"requiredPluginIds", {"pinned", "inline", "other"}}, {"requiredModelFilenames", {"x.onnx"}}});
  ASSERT_TRUE(deps.ok) << deps.text;
  EXPECT_EQ(deps.text, R"({"missingPlugins":["other"],"missingModels":["x.onnx"]})");
  // One element of the wrong type rejects the call, and the message names the whole argument.
  EXPECT_EQ(error("check_hub_dependencies", {{"requiredPluginIds", {1}}, {"requiredModelFilenames", Json::array()}})
                .rfind("invalid args `requiredPluginIds` for command `check_hub_dependencies`: ", 0),
            0u);

  // The preset travels as a string of JSON text, not as an object. Listing id and version form the
  // file name, here "p-1.json".
  auto preset = call("install_hub_pipeline_preset", {{"listingId", "p"}, {"version", "1"}, {"presetJson", R"({"id":"p"})"}});
  ASSERT_TRUE(preset.ok) << preset.text;
  EXPECT_EQ(preset.value, (app_data() / ".tavro" / "hub" / "pipeline-presets" / "p-1.json").string());
}

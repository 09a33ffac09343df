// The readiness record of the external runtime: the dependency manager's report with the version
// marker beside it, and the legacy folder-layout check when the dependency manager cannot report.
#include "core/external_bundle/external_runtime.h"
#include "core/external_bundle/legacy_layout.h"

#include "core/dependencies/package_state.h"
#include "types/dependency_manifest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace tavro::external_bundle {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces a file that is already there, so a case can
// overwrite the marker.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Members are public because the case table's lambdas reach them through a StatusTest&, which
// protected access from the derived test classes would not allow.
class StatusTest : public ::testing::Test {
 public:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tavro-status-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    env.folders.local_data_dir = dir / "data";
    // A fixed answer keeps the package listing independent of the graphics card in the machine
    // running the tests.
    env.detect_nvidia = [] { return false; };
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path root() const { return env.external_root(); }
  // Compares the serialized record, which pins the member order and the null for an absent version
  // as well as the values.
  std::string status_json() const { return types::write_external_status(check_external_resources(env)).dump(); }

  // Every catalog package recorded exactly as the catalog lists it.
  void record_everything() {
    types::DependencyManifest m;
    for (const auto& p : dependencies::list_runtime_packages(env)) {
      types::InstalledPackageRecord r;
      r.id = p.id;
      for (const auto& d : p.dependencies) r.dependencies[d.id] = {d.id, d.package_name, d.version, d.dependency_type, {}};
      m.packages[p.id] = r;
    }
    types::store_dependency_manifest(root(), m);
  }
  // The dependency manager cannot read its record: the legacy check answers.
  void break_dependency_record() { fs::create_directories(root() / ".dep-manifest.json"); }
  // A complete legacy layout.
  void legacy_layout() {
    // The folders come from the same function the checked code offers, so a new component is
    // created here without a change to the test.
    for (const auto& [_, path] : external_bundle_component_dirs(root())) fs::create_directories(path);
    // The mixed-case name has to be recognised, or the cases that expect "ready" would report a
    // missing plugin.
    write(root() / "windows-x86" / "vapoursynth64" / "plugins" / "libvs_PLACEBO.DLL", "x");
    for (const char* sub : {"Restore", "Upscale", "Upscale+Denoise"}) fs::create_directories(anime4k_glsl_dir(root() / "models") / sub);
  }

  fs::path dir;
  dependencies::DependencyEnvironment env;
};

TEST_F(StatusTest, DependencyManagerReportsWithTheTrimmedMarkerBesideIt) {
  EXPECT_EQ(status_json(), R"({"status":"missing","details":["No dependency packages installed"],"bundle_version":null})");
  // Nothing is unpacked: the record alone turns the status to "ready".
  record_everything();
  write(root() / ".bundle-version", "0.4.6\n");
  // The newline after 0.4.6 is gone here, whereas the legacy check below keeps the marker's
  // blanks.
  EXPECT_EQ(status_json(), R"({"status":"ready","details":[],"bundle_version":"0.4.6"})");
}

TEST_F(StatusTest, WithoutAnyRuntimeFolderTheLegacyCheckReportsMissing) {
  // The data folder is a file: the dependency manager cannot create the external root.
  write(dir / "data", "not a folder");
  // This detail text tells the two sources apart: for a folder without packages the dependency
  // manager says "No dependency packages installed" instead.
  EXPECT_EQ(status_json(), R"({"status":"missing","details":["External resources directory does not exist"],"bundle_version":null})");
}

TEST_F(StatusTest, LegacyLayoutChecks) {
  const fs::path plugins = root() / "windows-x86" / "vapoursynth64" / "plugins";
  const fs::path shaders = anime4k_glsl_dir(root() / "models");
  // Each change damages or edits one complete, current layout, and expected is the full record
  // that must follow.
  struct Case {
    const char* name;
    std::function<void(StatusTest&)> change;
    types::ExternalStatus expected;
  };
  const std::string python = (root() / "windows-x86" / "python").string();
  // The first row removes the shaders too, yet only python may be listed, because the shader check
  // is skipped while python is missing. The placebo row leaves a file with the right word but the
  // wrong extension. A missing marker reads as "unknown" in the text but stays empty in
  // bundle_version.
  std::vector<Case> cases = {
      {"python folder missing: no shader check", [](StatusTest& t) { fs::remove_all(t.root() / "windows-x86" / "python"); fs::remove_all(anime4k_glsl_dir(t.root() / "models")); },
       {"incomplete", {"python (" + python + ")"}, "0.4.6"}},
      {"marker with blanks is ready and kept as read", [](StatusTest& t) { write(t.root() / ".bundle-version", " 0.4.6 "); },
       {"ready", {}, " 0.4.6 "}},
      {"placebo only as a text file", [](StatusTest& t) {
         fs::remove(t.root() / "windows-x86" / "vapoursynth64" / "plugins" / "libvs_PLACEBO.DLL");
         write(t.root() / "windows-x86" / "vapoursynth64" / "plugins" / "placebo.txt", "x");
       },
       {"incomplete", {"anime4k runtime missing placebo shader plugin in " + plugins.string()}, "0.4.6"}},
      {"two shader folders missing give one issue", [](StatusTest& t) {
         fs::remove(anime4k_glsl_dir(t.root() / "models") / "Restore");
         fs::remove(anime4k_glsl_dir(t.root() / "models") / "Upscale");
       },
       {"incomplete", {"anime4k shader folders missing under " + shaders.string()}, "0.4.6"}},
      {"older marker", [](StatusTest& t) { write(t.root() / ".bundle-version", "0.4.5"); },
       {"outdated", {"Installed bundle v0.4.5 \u2192 updating to v0.4.6"}, "0.4.5"}},
      {"no marker", [](StatusTest& t) { fs::remove(t.root() / ".bundle-version"); },
       {"outdated", {"Installed bundle vunknown \u2192 updating to v0.4.6"}, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty root, since the previous one left its edits and the
    // unreadable record behind. The change runs last so that it acts on a complete layout.
    fs::remove_all(root());
    legacy_layout();
    write(root() / ".bundle-version", "0.4.6");
    // A folder stands where the record file belongs, so reading it fails and the legacy check
    // takes over.
    break_dependency_record();
    c.change(*this);
    auto s = check_external_resources(env);
    EXPECT_EQ(s.status, c.expected.status);
    EXPECT_EQ(s.details, c.expected.details);
    EXPECT_EQ(s.bundle_version, c.expected.bundle_version);
  }
}

TEST_F(StatusTest, ResourceModelsStandInForAMissingModelsFolder) {
  legacy_layout();
  write(root() / ".bundle-version", "0.4.6");
  break_dependency_record();
  // This also removes the shader folders that legacy_layout made under models.
  fs::remove_all(root() / "models");
  env.folders.resource_dir = dir / "resources";
  fs::create_directories(dir / "resources" / "models");
  // No "models" issue; the shaders are then looked for under the resource folder's models.
  auto s = check_external_resources(env);
  EXPECT_EQ(s.details, std::vector<std::string>{"anime4k shader folders missing under " +
                                                anime4k_glsl_dir(dir / "resources" / "models").string()});
  for (const char* sub : {"Restore", "Upscale", "Upscale+Denoise"})
    fs::create_directories(anime4k_glsl_dir(dir / "resources" / "models") / sub);
  // The runtime's own models folder is still absent, so "ready" rests on the resource folder
  // alone.
  EXPECT_EQ(check_external_resources(env).status, "ready");
}

}  // namespace
}  // namespace tavro::external_bundle

// The installed-dependency record on disk and what listing, status and the installed map make of
// it: damaged files are moved aside, writes replace the file whole, a legacy bundle is adopted.
#include "core/dependencies/manifest_store.h"
#include "core/dependencies/package_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace tavro::dependencies {
namespace {

namespace fs = std::filesystem;

// Gives a test its own randomly named folder below the temp directory and an environment pointing
// at it, with the GPU check fixed so that catalog filtering does not depend on the machine.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tavro-record-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    env.folders.local_data_dir = dir;
    env.detect_nvidia = [] { return false; };
  }
  void TearDown() override { fs::remove_all(dir); }

  // Asked from the environment, not created by SetUp: the tests that expect an absent root depend
  // on that.
  fs::path root() const { return env.external_root(); }
  // Binary mode keeps newlines and invalid bytes as given. The temporary stream closes at the end
  // of its statement, so the file is complete on return.
  void put(const fs::path& p, const std::string& text) const {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string read(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Sorted because directory iteration has no fixed order; throws if the folder is missing.
  std::vector<std::string> names(const fs::path& folder) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Records a package exactly as the catalog now describes it for this machine.
  types::InstalledPackageRecord matching(const std::string& id) const {
    // The filter uses the environment at the moment of the call, so a record made while
    // detect_nvidia says false describes a machine without NVIDIA. An id the filter leaves out
    // ends in the throw below, not in an empty record.
    for (const auto& p : package_registry::filter_runtime_catalog(env.target(), env.catalog))
      if (p.id == id) {
        types::InstalledPackageRecord r{id, 1, {}};
        // The path "/x" is a filler. The status test still gets "ready" from such records, so the
        // verdict does not depend on that path.
        for (const auto& d : p.dependencies) r.dependencies[d.id] = {d.id, d.package_name, d.version, d.dependency_type, {"/x"}};
        return r;
      }
    throw std::runtime_error(id);
  }

  fs::path dir;
  DependencyEnvironment env;
};

TEST_F(RecordTest, AbsentRecordIsEmptyAndCreatesNothing) {
  auto m = read_dependency_manifest(root());
  EXPECT_EQ(m.schema_version, 1u);
  EXPECT_TRUE(m.packages.empty());
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_TRUE(get_installed_dependencies(env).empty());
}

TEST_F(RecordTest, DamagedRecordsAreMovedAsideAndReadAsEmpty) {
  // Well-formed JSON of the wrong shape counts as damage too: a bare null, an object without
  // packages, a record followed by a second value. The last text has the byte 0xff in a key, which
  // is not valid UTF-8.
  for (std::string text : {std::string(""), std::string("null"), std::string(R"({"schemaVersion":1})"),
                           std::string(R"({"schemaVersion":1,"packages":{}} {})"), std::string("{\"schemaVersion\":1,\"packages\":{\"\xff\":1}}")}) {
    // Clears the file moved aside in the previous round, so the count of one below speaks for this
    // text alone.
    fs::remove_all(root());
    put(root() / ".dep-manifest.json", text);
    auto m = read_dependency_manifest(root());
    EXPECT_TRUE(m.packages.empty());
    auto left = names(root());
    ASSERT_EQ(left.size(), 1u) << text;
    EXPECT_EQ(left[0].rfind(".dep-manifest.corrupt-", 0), 0u) << left[0];
    // The damaged bytes survive unchanged under the new name.
    EXPECT_EQ(read(root() / left[0]), text);
  }
  // A damaged record also leaves the status computable.
  EXPECT_EQ(compute_dependency_status(env).status, "missing");
}

TEST_F(RecordTest, RecordThatIsAFolderFailsTheRead) {
  // A folder in the record's place is a failed read, not damaged content: it must throw instead of
  // passing for an empty record.
  fs::create_directories(root() / ".dep-manifest.json");
  try {
    read_dependency_manifest(root());
    FAIL();
  } catch (const DependencyError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to read dependency manifest: ", 0), 0u) << e.what();
  }
}

TEST_F(RecordTest, WritesReplaceTheFileWholeAndKeepTheSchemaVersion) {
  DependencyManifest m;
  // Differs from the 1 that an absent record reports, so a writer or reader that reset the version
  // would be noticed.
  m.schema_version = 7;
  m.packages["p"] = {"p", 5, {}};
  // Together with "p" this covers both empty containers: they must be written out as {} and [],
  // not left out.
  m.packages["q"] = {"q", 6, {{"x", {"x", "x", "1", types::DependencyType::Binary, {}}}}};
  // The folder "new" does not exist yet; the write has to create it.
  write_dependency_manifest(root() / "new", m);
  EXPECT_EQ(read_dependency_manifest(root() / "new"), m);
  std::string text = read(root() / "new" / ".dep-manifest.json");
  EXPECT_NE(text.find("\"dependencies\": {}"), std::string::npos);
  EXPECT_NE(text.find("\"installedPaths\": []"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  // Nothing else may stay beside the record, such as a temporary file from the replacement.
  EXPECT_EQ(names(root() / "new"), std::vector<std::string>{".dep-manifest.json"});
}

TEST_F(RecordTest, LegacyBundleIsAdoptedInMemoryOnly) {
  // The trailing newline must be trimmed: the version is expected as "0.4.6".
  put(root() / ".bundle-version", "0.4.6\n");
  auto m = read_dependency_manifest(root());
  adopt_legacy_bundle_record(root(), m);
  ASSERT_EQ(m.packages.count("core-runtime"), 1u);
  const auto& dep = m.packages["core-runtime"].dependencies.at("legacy-bundle");
  EXPECT_EQ(dep.package_name, "legacy-external-bundle");
  EXPECT_EQ(dep.version, "0.4.6");
  EXPECT_EQ(dep.installed_paths, std::vector<std::string>{root().string()});
  EXPECT_FALSE(fs::exists(root() / ".dep-manifest.json"));
  // Nothing was written, yet the installed map shows the bundle, so this call adopts it by itself.
  // Keys have the form package:dependency.
  EXPECT_EQ(get_installed_dependencies(env).count("core-runtime:legacy-bundle"), 1u);

  auto status = compute_dependency_status(env);
  // core-runtime is present through the bundle, so it counts as outdated, not missing. With
  // required packages absent or outdated the status is "incomplete".
  EXPECT_EQ(status.status, "incomplete");
  EXPECT_EQ(status.details, (std::vector<std::string>{"Missing required package(s): vs-core-plugins, vs-mlrt-backends",
                                                       "Outdated required package(s): core-runtime"}));
  EXPECT_EQ(status.installed_packages, std::vector<std::string>{"core-runtime"});
  // The listing is stricter than the status: the adopted core-runtime is among the installed
  // packages above but not marked installed here.
  for (const auto& p : list_runtime_packages(env)) EXPECT_FALSE(p.installed) << p.id;
}

TEST_F(RecordTest, StatusFollowsTheRecord) {
  // Compared as text, so the order of the keys matters as well as their values.
  EXPECT_EQ(types::write_dependency_status(compute_dependency_status(env)).dump(),
            R"({"status":"missing","details":["No dependency packages installed"],"installedPackages":[]})");
  // Unlike a plain read, computing the status leaves the root folder in place.
  EXPECT_TRUE(fs::is_directory(root()));

  DependencyManifest m;
  for (const char* id : {"core-runtime", "vs-core-plugins", "vs-mlrt-backends"}) m.packages[id] = matching(id);
  // An extra recorded package without dependencies does not spoil "ready" and still appears among
  // the installed ones.
  m.packages["retired-package"] = {"retired-package", 1, {}};
  write_dependency_manifest(root(), m);
  auto ready = compute_dependency_status(env);
  EXPECT_EQ(ready.status, "ready");
  EXPECT_EQ(std::set<std::string>(ready.installed_packages.begin(), ready.installed_packages.end()),
            (std::set<std::string>{"core-runtime", "vs-core-plugins", "vs-mlrt-backends", "retired-package"}));

  m.packages["ncnn"] = matching("ncnn");
  // One differing dependency version is enough. As ncnn is not among the required packages, the
  // result is "outdated", not "incomplete".
  m.packages["ncnn"].dependencies["vsncnn"].version = "0.9";
  write_dependency_manifest(root(), m);
  auto outdated = compute_dependency_status(env);
  EXPECT_EQ(outdated.status, "outdated");
  EXPECT_EQ(outdated.details, std::vector<std::string>{"Installed package(s) need updates: ncnn"});

  // The GPU class changes the filtered lists: the backends recorded without NVIDIA are now outdated.
  env.detect_nvidia = [] { return true; };
  auto after_gpu = compute_dependency_status(env);
  EXPECT_EQ(after_gpu.status, "incomplete");
  EXPECT_EQ(after_gpu.details, std::vector<std::string>{"Outdated required package(s): vs-mlrt-backends"});

  // Back to the class the records were made for, or the backends would again differ from the
  // catalog.
  env.detect_nvidia = [] { return false; };
  std::map<std::string, bool> listed;
  for (const auto& p : list_runtime_packages(env)) listed[p.id] = p.installed;
  EXPECT_TRUE(listed["core-runtime"]);
  // Recorded, but at 0.9 instead of the catalog's version, so it does not count as installed.
  EXPECT_FALSE(listed["ncnn"]);
  EXPECT_FALSE(listed["pytorch"]);
}

}  // namespace
}  // namespace tavro::dependencies

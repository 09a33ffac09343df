// The installed-dependency record file: reading, the indented written form and the atomic store.
#include "types/atomic_file.h"
#include "types/dependency_manifest.h"

#include "text_case.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace tavro::types {
namespace {

namespace fs = std::filesystem;
using testing::expect_text_errors;
using testing::TextCase;

// A complete member with its key in front, ready to go between the braces that manifest_with
// supplies.
const char* kDependency = R"("d":{"id":"d","packageName":"p","version":"1","dependencyType":"binary","installedPaths":[]})";

// Wraps dependency members in a one-package manifest. The argument goes inside the braces of
// `dependencies`, so it must come without braces of its own; an empty string gives an empty map.
// The four closing braces end dependencies, package, packages and root, in that order.
std::string manifest_with(const std::string& package_body) {
  return R"({"schemaVersion":1,"packages":{"a":{"id":"a","installedAtEpochMs":0,"dependencies":{)" + package_body + "}}}}";
}

TEST(TypesDependencyManifest, FixtureReadsAndIsWrittenIndented) {
  DependencyManifest m = parse_dependency_manifest(testing::fixture("dep_manifest.json"));
  // Version 7 is read and kept, so the parser does not insist on the 1 that a new manifest gets.
  EXPECT_EQ(m.schema_version, 7u);
  ASSERT_EQ(m.packages.size(), 2u);
  const auto& core = m.packages.at("vapoursynth-core");
  // This millisecond count does not fit in 32 bits, and the -1 below shows the field is signed as
  // well.
  EXPECT_EQ(core.installed_at_epoch_ms, 1767225600000);
  EXPECT_EQ(core.dependencies.at("ffms2").dependency_type, DependencyType::VsPlugin);
  EXPECT_EQ(core.dependencies.at("vapoursynth").installed_paths.size(), 2u);
  EXPECT_EQ(m.packages.at("rife-models").installed_at_epoch_ms, -1);
  EXPECT_TRUE(m.packages.at("rife-models").dependencies.empty());

  std::string written = dependency_manifest_text(m);
  // Comparing with a stored text fixes the exact layout, and reading it back proves that nothing
  // was lost. Either check alone would miss a fault the other one finds.
  EXPECT_EQ(written, testing::expected_text("dep_manifest.written.json"));
  EXPECT_EQ(parse_dependency_manifest(written), m);

  // Two spaces of indent, an empty map kept on one line and no newline at the end.
  EXPECT_EQ(dependency_manifest_text(empty_dependency_manifest()), "{\n  \"schemaVersion\": 1,\n  \"packages\": {}\n}");
  EXPECT_EQ(parse_dependency_manifest(dependency_manifest_text(empty_dependency_manifest())), empty_dependency_manifest());
}

TEST(TypesDependencyManifest, MapsKeepTheLaterMemberAndIdsAreNotCorrected) {
  // The key "a" appears twice. The second record replaces the first whole instead of being merged
  // with it, and its id "other" is kept although it differs from the key. Repeated record fields,
  // by contrast, are refused, as the `version` case further down shows.
  DependencyManifest m = parse_dependency_manifest(
      R"({"schemaVersion":1,"packages":{"a":{"id":"first","installedAtEpochMs":1,"dependencies":{}},)"
      R"("a":{"id":"other","installedAtEpochMs":2,"dependencies":{}}}})");
  ASSERT_EQ(m.packages.size(), 1u);
  EXPECT_EQ(m.packages.at("a").id, "other");
  EXPECT_EQ(m.packages.at("a").installed_at_epoch_ms, 2);
  // Array forms of all three records.
  DependencyManifest arrays = parse_dependency_manifest(R"([3,{"p":["p",5,{"d":["d","n","1","model",["x"]]}]}])");
  // Array elements are matched to fields by position: id, package name, version, type, paths.
  // Reordering the record's fields would change how such input is read.
  EXPECT_EQ(arrays.packages.at("p").dependencies.at("d"), (InstalledDependencyRecord{"d", "n", "1", DependencyType::Model, {"x"}}));
}

TEST(TypesDependencyManifest, RefusedManifests) {
  // The wording separates two failures. A value of the wrong kind, such as 1.0 or "1" for an
  // integer, is an "invalid type", while an integer outside the range is an "invalid value".
  // 9223372036854775808 is one more than the largest signed 64-bit number.
  const TextCase cases[] = {
      {R"({"packages":{}})", "missing field `schemaVersion`"},
      {R"({"schemaVersion":1})", "missing field `packages`"},
      {R"({"schemaVersion":"1","packages":{}})", "invalid type: string \"1\", expected u32"},
      {R"({"schemaVersion":1.0,"packages":{}})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"schemaVersion":-1,"packages":{}})", "invalid value: integer `-1`, expected u32"},
      {R"({"schemaVersion":1,"packages":[]})", "invalid type: sequence, expected a map"},
      {R"({"schemaVersion":1,"packages":null})", "invalid type: null, expected a map"},
      {R"({"schemaVersion":1,"packages":{"a":{"id":"a","installedAtEpochMs":0}}})", "missing field `dependencies`"},
      {R"({"schemaVersion":1,"packages":{"a":{"id":"a","installedAtEpochMs":9223372036854775808,"dependencies":{}}}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"schemaVersion":1,"packages":{"a":{"id":"a","installedAtEpochMs":1.5,"dependencies":{}}}})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"schemaVersion":1,"packages":{"a":{"id":"a","installedAtEpochMs":"0","dependencies":{}}}})",
       "invalid type: string \"0\", expected i64"},
      {R"({"schemaVersion":1,"packages":{"a":["a",0]}})", "invalid length 2, expected struct InstalledPackageRecord with 3 elements"},
      {R"({"schemaVersion":1,"packages":{"a":5}})", "invalid type: integer `5`, expected struct InstalledPackageRecord"},
      {R"([1])", "invalid length 1, expected struct DependencyManifest with 2 elements"},
      {R"({"schemaVersion":1,"packages":{}} {})", "trailing characters"},
  };
  expect_text_errors(parse_dependency_manifest, cases);

  // Puts the given fields into a single dependency "d", so each row below spells out only the part
  // that matters.
  auto dep = [](const std::string& fields) { return manifest_with(R"("d":{)" + fields + "}"); };
  // Ends with a comma, so every row that starts with it must add at least one more field to stay
  // valid JSON.
  const std::string base = R"("id":"d","packageName":"p","version":"1",)";
  // Reading stops at the first fault: the null `packageName` is reported although later fields are
  // missing too. When several fields are absent, as in the last row, the text names `packageName`
  // ahead of `dependencyType` and `installedPaths`. Variant names are compared exactly, so
  // "PythonPackage" is as unknown as "python".
  const std::string type_cases[][2] = {
      {base + R"("dependencyType":"model","installedPaths":"x")", "invalid type: string \"x\", expected a sequence"},
      {base + R"("dependencyType":"model","installedPaths":[1])", "invalid type: integer `1`, expected a string"},
      {base + R"("dependencyType":"model")", "missing field `installedPaths`"},
      {base + R"("version":"2","dependencyType":"model","installedPaths":[])", "duplicate field `version`"},
      {base + R"("dependencyType":"python","installedPaths":[])",
       "unknown variant `python`, expected one of `pythonPackage`, `vsPlugin`, `binary`, `model`"},
      {base + R"("dependencyType":"PythonPackage","installedPaths":[])",
       "unknown variant `PythonPackage`, expected one of `pythonPackage`, `vsPlugin`, `binary`, `model`"},
      {base + R"("dependencyType":"","installedPaths":[])",
       "unknown variant ``, expected one of `pythonPackage`, `vsPlugin`, `binary`, `model`"},
      {base + R"("dependencyType":null,"installedPaths":[])", "expected value"},
      {base + R"("dependencyType":{"model":1},"installedPaths":[])", "invalid type: integer `1`, expected unit"},
      {R"("id":"d","packageName":null)", "invalid type: null, expected a string"},
      {R"("id":"d","version":"1")", "missing field `packageName`"},
  };
  // The position is stripped from the message before comparing, so the rows need not carry line
  // and column. The input is printed on a failure to show which row broke.
  for (const auto& c : type_cases)
    EXPECT_EQ(testing::without_position(testing::text_error(parse_dependency_manifest, dep(c[0]))), c[1]) << c[0];
  // A complete dependency passes through the same wrapper, which shows that the refusals above
  // come from the changed fields and not from the wrapping.
  EXPECT_NO_THROW(parse_dependency_manifest(manifest_with(kDependency)));
}

TEST(TypesDependencyManifest, DependencyTypeNamesAndForms) {
  // Each name has to survive all three routes: text to value, value back to text, and a JSON
  // string through the reader.
  for (const char* name : {"pythonPackage", "vsPlugin", "binary", "model"}) {
    auto t = match_dependency_type_variant(name);
    ASSERT_TRUE(t) << name;
    EXPECT_EQ(dependency_type_name(*t), name);
    EXPECT_EQ(read_dependency_type(json::Json(name)), *t);
  }
  EXPECT_FALSE(match_dependency_type_variant("Model"));
  // A variant may also be written as an object with one member, provided its value is null. The
  // row with {"model":1} above is the refused counterpart.
  EXPECT_EQ(read_dependency_type(json::parse(R"({"model":null})")), DependencyType::Model);
  EXPECT_THROW(read_dependency_type(json::Json(3)), json::ReadError);
}

// Gives each store test an empty folder of its own under the system's temporary folder and removes
// it afterwards.
class TypesDependencyManifestStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // share the path, so it is cleared before use as well, which also covers remains of a run that
    // ended early.
    dir_ = fs::temp_directory_path() / ("tavro-dep-manifest-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The names in the folder: no temporary file is left beside the record.
  std::vector<std::string> names() const {
    // Directory order is unspecified and nothing is sorted here. That is enough while the tests
    // expect a single name; a test expecting more would have to sort first.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    return out;
  }
  static std::string read(const fs::path& p) {
    // Binary mode, so the comparison sees the bytes exactly as they were stored.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(TypesDependencyManifestStore, WritesThroughTheTemporaryName) {
  DependencyManifest m = parse_dependency_manifest(manifest_with(kDependency));
  {
    // The inner block closes the stream, so "old" is on disk before the store runs and cannot be
    // flushed over the new file later.
    std::ofstream old(dir_ / ".dep-manifest.json");
    old << "old";
  }
  store_dependency_manifest(dir_, m);
  // The whole text must match, so nothing of the earlier content may remain in front of or behind
  // the new record.
  EXPECT_EQ(read(dir_ / ".dep-manifest.json"), dependency_manifest_text(m));
  EXPECT_EQ(names(), std::vector<std::string>{".dep-manifest.json"});
  EXPECT_EQ(parse_dependency_manifest(read(dir_ / ".dep-manifest.json")), m);
}

TEST_F(TypesDependencyManifestStore, FailuresLeaveTheOldFileAndNoTemporary) {
  // A missing folder: the temporary file cannot be made.
  try {
    // The store does not create the folder it is given. The stage tells the caller that the old
    // record was never touched, and the text is the system's own message for the missing path.
    store_dependency_manifest(dir_ / "missing", empty_dependency_manifest());
    FAIL() << "no error";
  } catch (const AtomicWriteError& e) {
    EXPECT_EQ(e.stage, AtomicWriteError::Stage::WriteTemporary);
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
  // The record file's place is held by a folder: the rename fails and the temporary goes.
  fs::create_directories(dir_ / ".dep-manifest.json" / "inside");
  try {
    store_dependency_manifest(dir_, empty_dependency_manifest());
    FAIL() << "no error";
  } catch (const AtomicWriteError& e) {
    // By this stage the temporary file has already been written, so the failure path has to delete
    // it; the list of names below would show it otherwise.
    EXPECT_EQ(e.stage, AtomicWriteError::Stage::Rename);
  }
  // The one name left is now the folder itself, and its content must still be there: a failed
  // store may not clear the way by deleting what it finds.
  EXPECT_EQ(names(), std::vector<std::string>{".dep-manifest.json"});
  EXPECT_TRUE(fs::exists(dir_ / ".dep-manifest.json" / "inside"));
}

}  // namespace
}  // namespace tavro::types

// The external bundle manifest and the records of the engine runtime catalog document.
#include "types/bundle_manifest.h"
#include "types/runtime_catalog_document.h"

#include "text_case.h"

namespace tavro::types {
namespace {

using testing::expect_text_errors;
using testing::text_error;
using testing::TextCase;

TEST(TypesBundleManifest, ReadsTheAnswerWithItsParts) {
  BundleManifest m = parse_bundle_manifest(testing::fixture("bundle_manifest.json"));
  EXPECT_EQ(m.bundle_version, "2026.03.1");
  EXPECT_EQ(m.platform, "windows-x64");
  EXPECT_EQ(m.total_size, 5368709120u);
  ASSERT_EQ(m.parts.size(), 3u);
  EXPECT_EQ(m.parts[0], (PartInfo{"tavro-runtime.part2.7z", 1073741824, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", {}}));
  EXPECT_EQ(m.parts[1].url, "https://cdn.example.net/b/part1?sig=abc");
  EXPECT_EQ(m.parts[2].size, 0u);
  EXPECT_FALSE(m.parts[2].url);

  EXPECT_TRUE(parse_bundle_manifest(R"({"bundle_version":"1","platform":"p","total_size":0,"parts":[]})").parts.empty());
  EXPECT_EQ(parse_bundle_manifest(R"({"bundle_version":"1","platform":"p","total_size":18446744073709551615,"parts":[]})").total_size,
            18446744073709551615u);
  EXPECT_EQ(parse_bundle_manifest(R"(["1","p",7,[["a",1,"d",null]]])").parts[0], (PartInfo{"a", 1, "d", {}}));
  EXPECT_EQ(parse_part_info(R"({"name":"a","size":1,"sha256":"d","mirror":"x"})"), (PartInfo{"a", 1, "d", {}}));
}

TEST(TypesBundleManifest, RefusedAnswers) {
  const TextCase manifest[] = {
      {R"({"bundle_version":"1","platform":"p","parts":[]})", "missing field `total_size`"},
      {R"({"bundle_version":"1","platform":"p","total_size":18446744073709551616,"parts":[]})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"total_size":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"parts":null})", "invalid type: null, expected a sequence"},
      {R"({"parts":{}})", "invalid type: map, expected a sequence"},
      {R"({"parts":[{"name":"a","size":1}]})", "missing field `sha256`"},
      {R"({"parts":[{"Name":"a","size":1,"sha256":"d"}]})", "missing field `name`"},
      {R"(["1","p",7])", "invalid length 3, expected struct BundleManifest with 4 elements"},
      {"null", "invalid type: null, expected struct BundleManifest"},
  };
  expect_text_errors(parse_bundle_manifest, manifest);
  const TextCase part[] = {
      {R"({"name":"a","size":0,"sha256":"d","size":1})", "duplicate field `size`"},
      {R"({"size":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"size":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"size":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"name":"a","size":"1","sha256":"d"})", "invalid type: string \"1\", expected u64"},
      {R"({"name":"a","size":1,"sha256":null})", "invalid type: null, expected a string"},
      {R"(["a",1,"d"])", "invalid length 3, expected struct PartInfo with 4 elements"},
      {R"(["a",1,"d",null,null])", "trailing characters"},
  };
  expect_text_errors(parse_part_info, part);
}

TEST(TypesBundleManifest, FailureTextQuotesAtMost500BytesOfTheBody) {
  EXPECT_EQ(bundle_manifest_failure("expected value at line 1 column 1", "<html>busy</html>"),
            "Failed to parse manifest JSON: expected value at line 1 column 1\nResponse: <html>busy</html>");
  std::string long_body(499, 'x');
  long_body += "\xC3\xA9tail";  // a two-byte character across the cut
  EXPECT_EQ(bundle_manifest_failure("e", long_body), "Failed to parse manifest JSON: e\nResponse: " + std::string(499, 'x'));
  EXPECT_EQ(bundle_manifest_failure("e", std::string(600, 'y')), "Failed to parse manifest JSON: e\nResponse: " + std::string(500, 'y'));
}

TEST(TypesRuntimeCatalog, ReadsRepositoriesAndPinsInDocumentOrder) {
  RuntimeCatalog c = parse_runtime_catalog(testing::fixture("runtime_catalog.json"));
  ASSERT_EQ(c.upstream_repos.size(), 3u);
  const auto& hggt = c.upstream_repos[0];
  EXPECT_EQ(hggt.repo_id, "HGGT");
  ASSERT_EQ(hggt.required_python_dependencies.size(), 2u);
  EXPECT_EQ(hggt.required_python_dependencies[0], (RuntimeCatalogPythonDependencyPin{"torch", "2.9.1", "torch", {}}));
  EXPECT_EQ(hggt.required_python_dependencies[1].package_name, "basicsr");
  EXPECT_TRUE(c.upstream_repos[1].required_python_dependencies.empty());
  EXPECT_EQ(c.upstream_repos[2].label, "BasicVSR++");
  EXPECT_EQ(c.upstream_repos[2].required_python_dependencies[0].import_name, "PIL");
  EXPECT_FALSE(c.upstream_repos[2].required_python_dependencies[1].import_name);

  EXPECT_TRUE(parse_runtime_catalog(R"({"version":2})").upstream_repos.empty());
  EXPECT_TRUE(parse_runtime_catalog("[]").upstream_repos.empty());
  EXPECT_TRUE(parse_runtime_catalog_upstream_repo_entry(R"({"repoId":"A","label":"A"})").required_python_dependencies.empty());
  EXPECT_TRUE(parse_runtime_catalog_upstream_repo_entry(R"(["A","B"])").required_python_dependencies.empty());
  EXPECT_EQ(parse_runtime_catalog_python_dependency_pin(R"(["torch","2.9.1"])"), (RuntimeCatalogPythonDependencyPin{"torch", "2.9.1", {}, {}}));
  EXPECT_EQ(parse_runtime_catalog_python_dependency_pin(R"({"packageName":"a","version":"1","importName":null,"extraIndexUrl":"https://i"})"),
            (RuntimeCatalogPythonDependencyPin{"a", "1", {}, "https://i"}));
}

TEST(TypesRuntimeCatalog, RefusedDocuments) {
  const TextCase catalog[] = {
      {R"({"upstreamRepos":null})", "invalid type: null, expected a sequence"},
      {R"({"upstreamRepos":[{"repoId":"A"}]})", "missing field `label`"},
      {R"({"upstreamRepos":[{"repoId":"A","label":"A","requiredPythonDependencies":null}]})", "invalid type: null, expected a sequence"},
      {R"({"upstreamRepos":[{"repoId":"A","label":"A","requiredPythonDependencies":[{"packageName":"torch"}]}]})",
       "missing field `version`"},
      {R"({"upstreamRepos":[["A"]]})", "invalid length 1, expected struct RuntimeCatalogUpstreamRepoEntry with 3 elements"},
      {R"({"upstreamRepos":[{"repoId":"A","label":"A","requiredPythonDependencies":[["torch"]]}]})",
       "invalid length 1, expected struct RuntimeCatalogPythonDependencyPin with 4 elements"},
      {R"({"upstreamRepos":[{"repoId":"A","repoId":"B"}]})", "duplicate field `repoId`"},
      {R"([[],1])", "trailing characters"},
      {"7", "invalid type: integer `7`, expected struct RuntimeCatalog"},
  };
  expect_text_errors(parse_runtime_catalog, catalog);
  EXPECT_EQ(testing::without_position(text_error(parse_runtime_catalog_python_dependency_pin, R"({"packageName":"a","version":null})")),
            "invalid type: null, expected a string");
}

}  // namespace
}  // namespace tavro::types

// The legacy split bundle against the loopback HTTPS host: part order, fresh addresses, digests,
// the swap of the runtime folder and what every failure leaves behind.
#include "core/external_bundle/legacy_bundle.h"
#include "core/external_bundle/legacy_layout.h"
#include "platform/sha256.h"

#include "dependencies/tar_builder.h"
#include "support/https_host.h"

#include <gtest/gtest.h>
#include "base/json/json_types.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace tavro::external_bundle {
namespace {

namespace fs = std::filesystem;
using testing::tar_bytes;
using testing::tar_file;

// A file that cannot be opened gives an empty text instead of an exception, so a missing file
// shows up as a failed comparison.
std::string read_file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only the name is filled in, because the ordering tests depend on nothing else; size, digest and
// address stay empty.
types::PartInfo part(std::string name) { return {std::move(name), 0, "", std::nullopt}; }

std::vector<std::string> names(const std::vector<types::PartInfo>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.push_back(p.name);
  return out;
}

TEST(BundleParts, IndexOrderAndEncoding) {
  struct Row {
    const char* name;
    std::optional<std::uint64_t> index;
  };
  // The first ".part" decides: a.part1.part2 gives 1, and a.partX.part2 gives nothing although a
  // valid number follows. Leading zeros are accepted. The largest 64-bit value still counts, while
  // one more yields no index instead of wrapping round to 0.
  for (const Row& r : {Row{"data.part007", 7}, Row{"a.part1.part2", 1}, Row{"a.partX.part2", std::nullopt},
                       Row{"data.partial", std::nullopt}, Row{"data.part", std::nullopt}, Row{"data.tar", std::nullopt},
                       Row{"x.part18446744073709551615", UINT64_MAX}, Row{"x.part18446744073709551616", std::nullopt}}) {
    EXPECT_EQ(bundle_part_index(r.name), r.index) << r.name;
  }
  // Indexes compare as numbers, so 2 comes before 10, and names without an index go last.
  EXPECT_EQ(names(order_bundle_parts({part("b.part2"), part("a.part10"), part("c.part1"), part("x.tar")})),
            (std::vector<std::string>{"c.part1", "b.part2", "a.part10", "x.tar"}));
  // Equal indexes are ordered by name, and so are the names without an index, which makes the
  // result independent of the listing order.
  EXPECT_EQ(names(order_bundle_parts({part("b.part1"), part("z"), part("a.part1"), part("y")})),
            (std::vector<std::string>{"a.part1", "b.part1", "y", "z"}));
  // A space becomes %20 rather than a plus, and a real plus must be escaped, since query parsers
  // may read it as a space.
  EXPECT_EQ(percent_encode("bundle part+1.bin"), "bundle%20part%2B1.bin");
  EXPECT_EQ(legacy_bundle_manifest_url("https://h"), "https://h/api/external-bundle?platform=windows-x64&version=0.4.6");
}

class LegacyBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tavro-legacy-" + std::to_string(std::random_device{}()));
    env.folders.local_data_dir = dir;
    // Gives the client the loopback host's own CA file to check the HTTPS certificate against.
    env.ca_bundle = host.ca_file().string();
    env.catalog.asset_host = host.url("");
    fs::create_directories(root());
    // This file tells the outcomes apart: it is gone after a successful swap and unchanged after a
    // failure.
    std::ofstream(root() / "old-runtime.txt") << "old";
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path root() const { return env.external_root(); }
  // The download folder lies beside the runtime folder, not in it, so replacing the runtime does
  // not touch the parts.
  fs::path temp() const { return root().parent_path() / kDownloadTempFolder; }
  std::string manifest_url() const { return legacy_bundle_manifest_url(env.catalog.asset_host); }

  // Serves `archive` cut into `count` parts (listed in reverse) and answers every manifest request,
  // first and refreshed alike, with `manifest` (built by default from the parts).
  nlohmann::json serve_bundle(const std::string& archive, int count) {
    nlohmann::json parts = nlohmann::json::array();
    // Adding 1 keeps the division from dropping a tail: 10 bytes in 3 parts give a step of 4 and
    // parts of 4, 4 and 2. The archive must be clearly longer than count: 3 bytes in 3 parts would
    // start the last one at 4, past the end, where substr throws.
    std::size_t step = archive.size() / count + 1;
    // Because of the reverse order, parts[0] is the highest-numbered part. The tests that edit
    // single parts depend on this.
    for (int i = count; i >= 1; --i) {
      std::string bytes = archive.substr(static_cast<std::size_t>(i - 1) * step, step);
      std::string name = "external.tar.gz.part" + std::to_string(i);
      host.put_file("parts/" + name, bytes);
      parts.push_back({{"name", name}, {"size", bytes.size()}, {"sha256", platform::sha256_hex(bytes)}, {"url", host.url("/parts/" + name)}});
    }
    // The version differs from the one requested, so a marker that reads 0.4.6 cannot have been
    // copied from the manifest.
    return {{"bundle_version", "9.9.9"}, {"platform", "windows-x64"}, {"total_size", archive.size()}, {"parts", parts}};
  }
  void answer_manifests(const nlohmann::json& manifest) {
    nlohmann::json rules;
    // The star at the end also covers the refreshed requests, which append &part= and the part's
    // name to the same address.
    rules["/api/external-bundle?platform=windows-x64&version=0.4.6*"] = {{"body", manifest.dump()}};
    host.set_rules(rules.dump());
  }
  void install(const nlohmann::json& manifest) {
    BundleHttpClient client(env);
    // The first manifest is handed over directly and not fetched, so a test can give the host a
    // different one for the refreshed requests.
    install_legacy_bundle(env, client, manifest_url(), types::parse_bundle_manifest(manifest.dump()),
                          [this](const std::string& name, const types::OrderedJson& payload) {
                            // The lock allows the callback to be called from another thread.
                            std::lock_guard<std::mutex> l(mutex);
                            events.emplace_back(name, payload.dump());
                          });
  }
  // Returns the message, or "no failure" when the install succeeds, so an unexpected success fails
  // the comparison with a readable text.
  std::string failure(const nlohmann::json& manifest) {
    try {
      install(manifest);
    } catch (const ExternalBundleError& e) {
      return e.what();
    }
    return "no failure";
  }
  bool old_runtime_intact() const { return read_file_text(root() / "old-runtime.txt") == "old"; }

  testing::HttpsHost host;
  fs::path dir;
  dependencies::DependencyEnvironment env;
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

TEST_F(LegacyBundleTest, DownloadsVerifiesAndSwapsTheRuntimeFolder) {
  const std::string archive =
      tar_bytes({tar_file("external/windows-x86/python/python.exe", "py"), tar_file("external/models/m.onnx", std::string(300000, 'm'))});
  auto manifest = serve_bundle(archive, 3);
  answer_manifests(manifest);
  install(manifest);

  // The folder is replaced as a whole and not merged: a file absent from the archive does not
  // survive.
  EXPECT_FALSE(fs::exists(root() / "old-runtime.txt"));
  EXPECT_EQ(read_file_text(root() / "windows-x86" / "python" / "python.exe"), "py");
  EXPECT_EQ(read_file_text(root() / ".bundle-version"), "0.4.6");
  EXPECT_FALSE(fs::exists(temp()));

  // Parts in number order, each from a fresh manifest with its name in the query.
  std::vector<std::string> part_requests;
  // Keeps the per-part manifest requests and the downloads in arrival order. The comparison below
  // then proves that each address is renewed right before its own download, not all of them at the
  // start.
  for (const auto& t : host.stats().targets)
    if (t.find("&part=") != std::string::npos || t.rfind("/parts/", 0) == 0) part_requests.push_back(t);
  EXPECT_EQ(part_requests, (std::vector<std::string>{
                               "/api/external-bundle?platform=windows-x64&version=0.4.6&part=external.tar.gz.part1", "/parts/external.tar.gz.part1",
                               "/api/external-bundle?platform=windows-x64&version=0.4.6&part=external.tar.gz.part2", "/parts/external.tar.gz.part2",
                               "/api/external-bundle?platform=windows-x64&version=0.4.6&part=external.tar.gz.part3", "/parts/external.tar.gz.part3"}));
  // Per part: downloading (before and per chunk), then verifying; one extracting; then done.
  std::vector<std::string> phases;
  // Never reset between parts, so the check below requires a running total over the whole bundle,
  // which must end at the archive's size.
  std::uint64_t last_bytes = 0;
  for (const auto& [name, payload] : events) {
    // The done event carries null, which has no members to examine, so it is handled before the
    // parsing.
    if (name == kExternalDownloadDoneEvent) {
      phases.push_back("done");
      EXPECT_EQ(payload, "null");
      continue;
    }
    // ordered_json keeps the members as they were sent; the plain json type would sort them and
    // hide their order.
    auto p = nlohmann::ordered_json::parse(payload);
    std::vector<std::string> keys;
    for (const auto& item : p.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"part", "total_parts", "bytes_downloaded", "total_bytes", "phase"}));
    EXPECT_EQ(p["total_parts"], 3);
    EXPECT_EQ(p["total_bytes"], archive.size());
    EXPECT_GE(p["bytes_downloaded"].get<std::uint64_t>(), last_bytes);
    last_bytes = p["bytes_downloaded"];
    // Repeats in a row collapse into one entry, so the expected list does not depend on the number
    // of chunks: downloading, downloading, verifying gives two entries.
    if (phases.empty() || phases.back() != p["phase"]) phases.push_back(p["phase"]);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"downloading", "verifying", "downloading", "verifying", "downloading", "verifying",
                                              "extracting", "done"}));
  EXPECT_EQ(last_bytes, archive.size());
}

TEST_F(LegacyBundleTest, NothingIsReplacedUntilEveryPartIsVerified) {
  const std::string archive = tar_bytes({tar_file("external/new.txt", "new")});
  auto manifest = serve_bundle(archive, 2);
  // The digest in upper case never matches: the run ends at that part and clears its temporary folder.
  auto upper = manifest;
  // With two parts listed in reverse, entry 0 is part2. Part1 therefore passes its check first,
  // and the run fails on the last part.
  std::string digest = upper["parts"][0]["sha256"];
  // The cast to unsigned char is required because toupper is undefined for negative values other
  // than EOF.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper["parts"][0]["sha256"] = digest;
  answer_manifests(upper);
  const std::string text = failure(upper);
  EXPECT_EQ(text.rfind("SHA256 mismatch for external.tar.gz.part2: expected " + digest + ", got ", 0), 0u) << text;
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_TRUE(old_runtime_intact());

  // An empty part list would leave nothing to put in place of the runtime.
  auto empty = manifest;
  empty["parts"] = nlohmann::json::array();
  EXPECT_EQ(failure(empty), "External bundle manifest lists no parts");
  EXPECT_TRUE(old_runtime_intact());

  struct Case {
    const char* name;
    // first edits the manifest given to the install, refreshed edits the one the host answers
    // with; nullptr leaves that side as it was.
    std::function<void(nlohmann::json&)> first, refreshed;
    std::string expected;
  };
  // Entry 1 is part1, the part fetched first, so erasing it or clearing its address stops the run
  // at the first refresh. The last expected text is only a prefix, as the parser's own wording
  // follows it.
  std::vector<Case> cases = {
      {"part name leaves the folder", [](nlohmann::json& m) { m["parts"][0]["name"] = "../escape.part1"; }, nullptr,
       "Invalid bundle part name: ../escape.part1"},
      {"refreshed manifest lacks the part", nullptr, [](nlohmann::json& m) { m["parts"].erase(1); },
       "Part external.tar.gz.part1 not found in refreshed manifest"},
      {"refreshed part without address", nullptr, [](nlohmann::json& m) { m["parts"][1]["url"] = nullptr; },
       "No download URL for part external.tar.gz.part1"},
      {"refreshed manifest without total size", nullptr, [](nlohmann::json& m) { m.erase("total_size"); },
       "Failed to parse manifest JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both copies start from the sound manifest, so no case inherits an edit from the one before.
    auto first = manifest, refreshed = manifest;
    if (c.first) c.first(first);
    if (c.refreshed) c.refreshed(refreshed);
    answer_manifests(refreshed);
    const std::string got = failure(first);
    EXPECT_EQ(got.rfind(c.expected, 0), 0u) << got;
    EXPECT_TRUE(old_runtime_intact());
  }
  EXPECT_FALSE(fs::exists(dir / "escape.part1"));
}

TEST_F(LegacyBundleTest, AFailedUnpackRestoresThePreviousRuntime) {
  struct Case {
    const char* name;
    std::string archive;
    std::string expected;
  };
  // The first archive has a gzip header with junk behind it; the second unpacks properly but holds
  // no top folder named external.
  std::vector<Case> cases = {
      {"damaged archive", std::string("\x1f\x8b\x08\x00", 4) + std::string(5000, 'x'), "Failed to extract gzip tar archive: "},
      {"archive without the runtime folder", tar_bytes({tar_file("other/file.txt", "x")}),
       "External bundle archive does not contain the folder external"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The digests are computed from these very bytes, so every part passes verification and the
    // failure can only come afterwards, during unpacking or the swap.
    auto manifest = serve_bundle(c.archive, 2);
    answer_manifests(manifest);
    const std::string got = failure(manifest);
    EXPECT_EQ(got.rfind(c.expected, 0), 0u) << got;
    // The next case depends on this too, since the old file is written only once, in SetUp.
    EXPECT_TRUE(old_runtime_intact());
    // The old runtime had no marker, so finding one would mean it was written before the swap had
    // succeeded.
    EXPECT_FALSE(fs::exists(root() / ".bundle-version"));
  }
}

TEST_F(LegacyBundleTest, ManifestFailures) {
  BundleHttpClient client(env);
  // Calls the fetch alone, without an install, so the text comes straight from the manifest
  // request or its parsing.
  auto fetch_failure = [&](const std::string& url) {
    try {
      fetch_bundle_manifest(client, url);
    } catch (const ExternalBundleError& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  host.set_rules(R"({"/missing": {"status": 404, "body": "gone"}, "/bad": {"body": "{not json"}})");
  EXPECT_EQ(fetch_failure(host.url("/missing")), "External bundle API returned HTTP 404 Not Found: gone");
  EXPECT_EQ(fetch_failure(host.url("/bad")).rfind("Failed to parse manifest JSON: ", 0), 0u);
  // The unparsable body is quoted after the parser's message, so the log shows what the server
  // really sent.
  EXPECT_NE(fetch_failure(host.url("/bad")).find("\nResponse: {not json"), std::string::npos);
  // The same path over plain http must fail while fetching; a parse error here would mean that the
  // body had been accepted over an unencrypted connection.
  EXPECT_EQ(fetch_failure(host.http_url("/bad")).rfind("Failed to fetch manifest: ", 0), 0u);
}

TEST_F(LegacyBundleTest, AHostThatGoesSilentFailsAtTheStallLimit) {
  // Set before the client is built from env.
  env.http_limits.stall = std::chrono::seconds(1);
  BundleHttpClient client(env);
  host.set_rules(R"({"/silent": {"delayMs": 20000, "body": "{}"}})");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(fetch_bundle_manifest(client, host.url("/silent")), ExternalBundleError);
  // The bound lies between the 1-second limit and the 20-second delay: wide enough for a slow
  // machine, yet too short for a client that waits for the answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace tavro::external_bundle

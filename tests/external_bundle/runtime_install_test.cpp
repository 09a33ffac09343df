// The runtime install end to end: the dependency manager installs from the loopback HTTPS host
// (the runtime's Python is a copy of the machine's own with the uv stand-in), and the legacy
// split bundle is reached only when the listing fails and the variable enables it.
#include "core/external_bundle/external_runtime.h"

#include "base/env_overrides.h"
#include "core/dependencies/artifact_download.h"
#include "core/dependencies/package_state.h"
#include "dependencies/tar_builder.h"
#include "support/https_host.h"

#include <gtest/gtest.h>
#include "base/json/json_types.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace tavro::external_bundle {
namespace {

namespace fs = std::filesystem;
using testing::tar_bytes;
using testing::tar_file;

// The variable behind EnvVar::LegacyBundleFallback. It belongs to the whole process, so tests that
// set it have to clear it again.
constexpr const char* kGate = "TAVRO_ENABLE_LEGACY_EXTERNAL_BUNDLE_FALLBACK";

// A missing file reads as empty text, which then fails the search or comparison that follows.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "...&tag=T&asset=A" -> (T, A) with the platform placeholders filled in.
std::pair<std::string, std::string> tag_and_asset(std::string url) {
  // The search restarts after every replacement and ends because neither "windows" nor "x64"
  // contains a placeholder. An address ending in &tag=v1&asset=a-{platform}-{arch}.tar.gz gives v1
  // and a-windows-x64.tar.gz.
  for (auto [from, to] : {std::pair{"{platform}", "windows"}, std::pair{"{arch}", "x64"}})
    for (auto at = url.find(from); at != std::string::npos; at = url.find(from)) url.replace(at, std::string(from).size(), to);
  auto tag = url.find("&tag="), asset = url.find("&asset=");
  // 5 and 7 are the lengths of "&tag=" and "&asset=". The tag must come before the asset, and the
  // asset must be the last parameter, since everything behind it is taken as its name.
  return {url.substr(tag + 5, asset - tag - 5), url.substr(asset + 7)};
}

TEST(LegacyGate, OnlyOneAndTrueInAnyCaseEnable) {
  for (const char* on : {"1", "true", "TRUE", "tRuE"}) {
    ::setenv(kGate, on, 1);
    EXPECT_TRUE(base::env_flag(base::EnvVar::LegacyBundleFallback)) << on;
  }
  // Blanks are not trimmed, and a variable that is set but empty counts as off.
  for (const char* off : {"yes", "on", "2", "01", "", " 1", "true "}) {
    ::setenv(kGate, off, 1);
    EXPECT_FALSE(base::env_flag(base::EnvVar::LegacyBundleFallback)) << '"' << off << '"';
  }
  ::unsetenv(kGate);
  EXPECT_FALSE(base::env_flag(base::EnvVar::LegacyBundleFallback));
}

class RuntimeInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tavro-runtime-install-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    ::setenv("TAVRO_UV_STUB_LOG", (dir / "uv.log").c_str(), 1);
    ::unsetenv("TAVRO_UV_STUB_FAIL_ON");
    ::unsetenv(kGate);
    env.folders.local_data_dir = dir;
    // The asset host, the archive address and the package index below all lead to the loopback
    // host.
    env.catalog.asset_host = host.url("");
    env.catalog.vsspandrel_archive_url = host.url("/vs-spandrel.tar.gz");
    env.ca_bundle = host.ca_file().string();
    env.package_index_url = host.url("/simple");
    env.detect_nvidia = [] { return false; };
    fs::create_directories(host.root() / "packages");
    fs::copy_file(TAVRO_TEST_UV_WHEEL, host.root() / "packages" / fs::path(TAVRO_TEST_UV_WHEEL).filename());
    // Every asset the catalog names, each a small archive; the Python runtime is the real one.
    for (const auto& p : dependencies::list_runtime_packages(env))
      for (const auto& d : p.dependencies) {
        // A dependency without an address has nothing to serve.
        if (!d.download_url) continue;
        auto [tag, asset] = tag_and_asset(*d.download_url);
        if (d.id == "python-runtime") {
          fs::create_directories(host.asset_path(tag, asset).parent_path());
          // More than one package may list the same dependency; without overwrite_existing the
          // second copy would throw.
          fs::copy_file(TAVRO_TEST_PYTHON_RUNTIME_UV, host.asset_path(tag, asset), fs::copy_options::overwrite_existing);
        } else if (d.id == "vapoursynth-core") {
          // This archive holds a wheel beside the library, unlike the single-file archives made
          // for the others.
          host.put_file("external-bundle/" + tag + "/" + asset,
                        tar_bytes({tar_file("vapoursynth.dll", "core"), tar_file("wheel/vapoursynth-73-cp312-abi3-win_amd64.whl", "wheel")}));
        } else {
          host.put_file("external-bundle/" + tag + "/" + asset, tar_bytes({tar_file(d.id + ".bin", d.id)}));
        }
      }
    // The listing above may already have created the external root, and the tests must start
    // without one.
    fs::remove_all(root());
  }
  void TearDown() override {
    ::unsetenv(kGate);
    fs::remove_all(dir);
  }

  fs::path root() const { return env.external_root(); }
  // The lock and the event list belong to the fixture, so a second run adds to the events of the
  // first.
  void run() {
    download_external_runtime(env, lock, [this](const std::string& name, const types::OrderedJson& payload) {
      std::lock_guard<std::mutex> l(mutex);
      events.emplace_back(name, payload.dump());
    });
  }
  std::string failure() {
    try {
      run();
    } catch (const ExternalBundleError& e) {
      return e.what();
    }
    return "no failure";
  }
  // Counts over all runs of the test so far, which is why the expected numbers rise from 1 to 3.
  int done_events() {
    std::lock_guard<std::mutex> l(mutex);
    return static_cast<int>(std::count(events.begin(), events.end(), std::pair<std::string, std::string>{kExternalDownloadDoneEvent, "null"}));
  }
  // Assets and the legacy manifest share the path /api/external-bundle. Only the manifest query
  // contains platform=windows-x64; asset names hold windows-x64 without that prefix.
  bool legacy_service_asked() const {
    for (const auto& t : host.stats().targets)
      if (t.find("platform=windows-x64") != std::string::npos) return true;
    return false;
  }

  testing::HttpsHost host;
  fs::path dir;
  dependencies::DependencyEnvironment env;
  dependencies::DependencyOperationLock lock;
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

TEST_F(RuntimeInstallTest, InstallsWhatIsMissingAndAgainAfterACatalogUpdate) {
  EXPECT_EQ(check_external_resources(env).status, "missing");
  run();
  EXPECT_EQ(check_external_resources(env).status, "ready");
  EXPECT_EQ(done_events(), 1);
  for (const auto& p : dependencies::list_runtime_packages(env)) {
    // Optional and disabled packages are not part of the default install, so nothing is demanded
    // of them.
    if (p.recommended && !p.disabled) {
      EXPECT_TRUE(p.installed) << p.id;
    }
  }

  // A catalog update changes a required package's dependency: the record no longer matches, the
  // status turns "incomplete", and the next install brings the package up to date instead of
  // reporting success over it.
  std::string record = read_text(root() / ".dep-manifest.json");
  // Editing the record has the same effect as a newer catalog: the two versions differ. The text
  // includes the blank after the colon as the record is written.
  const std::string from = "\"version\": \"7.0\"";
  // Must stop the test here, since replace with npos as its position would throw.
  ASSERT_NE(record.find(from), std::string::npos);
  record.replace(record.find(from), from.size(), "\"version\": \"6.1\"");
  std::ofstream(root() / ".dep-manifest.json", std::ios::binary | std::ios::trunc) << record;
  auto outdated = check_external_resources(env);
  EXPECT_EQ(outdated.status, "incomplete");
  EXPECT_EQ(outdated.details, std::vector<std::string>{"Outdated required package(s): core-runtime"});
  run();
  EXPECT_EQ(check_external_resources(env).status, "ready");
  EXPECT_EQ(done_events(), 2);
  // With everything current, another run installs nothing and succeeds.
  host.reset_stats();
  run();
  // The counters were just cleared, so even a single manifest or index request would show. The
  // done event is still sent, which lets a waiting listener finish.
  EXPECT_EQ(host.stats().requests, 0);
  EXPECT_EQ(done_events(), 3);
}

TEST_F(RuntimeInstallTest, AFailedInstallIsReportedAsItIsAndNeverFallsBack) {
  ::setenv(kGate, "1", 1);
  // The fallback is switched on for this test, so it would be reachable. One asset answers 503
  // after the listing has worked, and that error must come out unchanged.
  host.set_rules(R"({"/api/external-bundle?mode=asset&tag=runtime-assets-v0.1.0&asset=ffmpeg-windows-x64.tar.gz": {"status": 503}})");
  EXPECT_EQ(failure(), "Download failed for ffmpeg-windows-x64.tar.gz from " + host.url("/api/external-bundle") +
                           " with status 503 Service Unavailable");
  EXPECT_FALSE(legacy_service_asked());
  EXPECT_EQ(done_events(), 0);
  EXPECT_NE(check_external_resources(env).status, "ready");
}

TEST_F(RuntimeInstallTest, AnUnusableDependencyManagerFallsBackOnlyWhenEnabled) {
  // The record is a folder: the listing cannot read it.
  fs::create_directories(root() / ".dep-manifest.json");
  // Takes the listing's own error text, so the expected messages below do not depend on the
  // system's wording.
  std::string listing;
  try {
    dependencies::list_runtime_packages(env);
  } catch (const std::exception& e) {
    listing = e.what();
  }
  // An empty text would mean that the listing worked, and the rest of the test would have no
  // ground.
  ASSERT_FALSE(listing.empty());

  EXPECT_EQ(failure(), "Dependency manager path failed: " + listing +
                           ". Legacy external-bundle fallback is disabled. Set TAVRO_ENABLE_LEGACY_EXTERNAL_BUNDLE_FALLBACK=1 only "
                           "for migration/debug scenarios.");
  EXPECT_FALSE(legacy_service_asked());

  ::setenv(kGate, "true", 1);
  // No rule answers the legacy address yet, so the host's 404 shows that the fallback was tried
  // and that both errors are reported together.
  EXPECT_EQ(failure(), "Dependency manager path failed: " + listing +
                           ". Legacy external bundle fallback failed: External bundle API returned HTTP 404 Not Found: not found");

  // With the service answering, the bundle replaces the runtime folder.
  const std::string archive = tar_bytes({tar_file("external/windows-x86/python/python.exe", "py")});
  host.put_file("parts/external.tar.gz.part1", archive);
  // The part's size is given as 1 although the archive is longer, and the install must still
  // succeed; the digest is the part's real one.
  const std::string manifest = R"({"bundle_version":"0.4.6","platform":"windows-x64","total_size":)" + std::to_string(archive.size()) +
                               R"(,"parts":[{"name":"external.tar.gz.part1","size":1,"sha256":")" + [&] {
                                 fs::path f = host.root() / "parts" / "external.tar.gz.part1";
                                 return dependencies::sha256_file_hex(f, "", "");
                               }() + R"(","url":")" + host.url("/parts/external.tar.gz.part1") + R"("}]})";
  host.set_rules(nlohmann::json{{"/api/external-bundle?platform=windows-x64&version=0.4.6*", {{"body", manifest}}}}.dump());
  run();
  EXPECT_EQ(read_text(root() / "windows-x86" / "python" / "python.exe"), "py");
  EXPECT_EQ(read_text(root() / ".bundle-version"), "0.4.6");
  // The two failed runs before this one sent no done event.
  EXPECT_EQ(done_events(), 1);
}

}  // namespace
}  // namespace tavro::external_bundle

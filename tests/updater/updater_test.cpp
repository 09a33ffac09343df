// The updater against the loopback HTTPS host: the check, the signature check before anything is
// installed, and the swap of the installed files.
#include "core/updater/minisign.h"
#include "core/updater/updater.h"
#include "dependencies/tar_builder.h"
#include "support/https_host.h"
#include "updater/minisign_signer.h"

#include <gtest/gtest.h>
#include "base/json/json_types.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace tavro::updater {
namespace {

namespace fs = std::filesystem;
using testing::MinisignSigner;

// What the release of the published package is signed as.
constexpr const char* kRelease = "tavro 0.8.0 tavro-update.tar.gz";

// A key pair made by the minisign tool itself, which signs as a release is signed.
class MinisignTool {
 public:
  // Needs the minisign program on the search path. -W leaves the secret key without a password, so
  // neither this command nor a later signing waits for input, and -f overwrites existing key
  // files.
  explicit MinisignTool(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir_);
    run("minisign -G -W -f -p " + (dir_ / "key.pub").string() + " -s " + (dir_ / "key.sec").string());
  }
  std::string public_key() const { return read(dir_ / "key.pub"); }
  // The signature file over `data`; without a comment, the tool's own default comment.
  std::string sign(const std::string& data, const std::optional<std::string>& trusted_comment) const {
    // The data is saved under the published package name because the tool's default trusted
    // comment includes the file name.
    const fs::path file = dir_ / "tavro-update.tar.gz";
    std::ofstream(file, std::ios::binary) << data;
    // The comment goes through the shell in single quotes, so it must not contain one itself.
    // Without a value, -t is left out altogether, which differs from passing an empty comment.
    run("minisign -S -s " + (dir_ / "key.sec").string() + " -m " + file.string() + " -x " + (dir_ / "sig").string() +
        (trusted_comment ? " -t '" + *trusted_comment + "'" : std::string()));
    return read(dir_ / "sig");
  }

 private:
  static void run(const std::string& command) {
    // The tool's output is discarded, so the exception carries the command to show which call
    // failed.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path dir_;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are written out
  // before a following read.
  std::ofstream(p, std::ios::binary) << bytes;
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // directories.
    install_dir = fs::temp_directory_path() / ("tavro-updater-test-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(install_dir);
    fs::create_directories(install_dir);
    // Known old contents let each test tell from the bytes alone whether a file was replaced.
    write_file(install_dir / "tavro", "old-tavro");
    write_file(install_dir / "libtavro_window.so", "old-lib");
  }
  void TearDown() override { fs::remove_all(install_dir); }

  // The running version is 0.7.97, the mark that the versions offered in the tests are measured
  // against. An empty endpoint selects the loopback host's HTTPS address.
  UpdaterSettings settings(std::string endpoint = "") const {
    UpdaterSettings s;
    s.endpoint = endpoint.empty() ? host.url("/api/updater") : endpoint;
    s.pubkey = signer.public_key();
    s.current_version = "0.7.97";
    // The loopback host's own CA file is given here so that its certificate can be verified.
    s.ca_bundle = host.ca_file().string();
    s.install_dir = install_dir;
    s.executable_name = "tavro";
    return s;
  }

  // Serves `package` and an answer offering it as version 0.8.0 with `signature`.
  void publish(const std::string& package, const std::string& signature, const std::string& version = "0.8.0") const {
    // The package and the answer are stored separately, and the signature travels inside the
    // answer. A test can therefore publish a signature that does not fit the package, and check()
    // will still offer it.
    host.put_file("downloads/tavro-update.tar.gz", package);
    nlohmann::json answer = {{"version", version},
                             {"notes", "Faster previews"},
                             {"pub_date", "2026-12-01T00:00:00Z"},
                             {"platforms", {{"linux-x86_64", {{"url", host.url("/downloads/tavro-update.tar.gz")}, {"signature", signature}}}}}};
    host.put_file("api/updater", answer.dump());
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    // Looks at direct entries of the install directory whose names begin with .tavro-update, so
    // files left by an unfinished install show up while the installed ones do not.
    for (const auto& e : fs::directory_iterator(install_dir))
      if (e.path().filename().string().rfind(".tavro-update", 0) == 0) names.push_back(e.path().filename().string());
    return names;
  }

  MinisignSigner signer;
  testing::HttpsHost host;
  fs::path install_dir;
  // The entry names match the two files written by SetUp, so a successful install replaces both.
  const std::string package = testing::tar_bytes({testing::tar_file("tavro", "new-tavro"), testing::tar_file("libtavro_window.so", "new-lib")});
};

TEST_F(UpdaterTest, CheckOffersOnlyANewerVersion) {
  publish(package, signer.sign(package, kRelease));
  auto offer = Updater(settings()).check();
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "0.8.0");
  EXPECT_EQ(offer->current_version, "0.7.97");
  EXPECT_EQ(offer->notes, "Faster previews");
  EXPECT_EQ(offer->url, host.url("/downloads/tavro-update.tar.gz"));

  // An equal version, a lower one and a pre-release of the running version are all refused. 0.7.9
  // is lower because 9 is less than 97, and 0.7.97-beta sorts before 0.7.97.
  for (const char* version : {"0.7.97", "0.7.9", "0.7.97-beta"}) {
    publish(package, signer.sign(package, kRelease), version);
    EXPECT_FALSE(Updater(settings()).check()) << version;
  }
  // A 204 answer has no body to parse and must count as no update, not as a failure.
  host.set_rules(R"({"/api/updater": {"status": 204}})");
  EXPECT_FALSE(Updater(settings()).check());
}

TEST_F(UpdaterTest, CheckFailuresAreReportedAndOfferNothing) {
  publish(package, signer.sign(package, kRelease));
  struct Case {
    const char* name;
    std::function<UpdaterSettings()> settings;
    const char* rules;
    const char* error_start;
  };
  // Settings are built when a case runs, so a case can change a single value. The package address
  // case offers 9.0.0, which is newer than the running version, so its refusal comes from the http
  // address and not from the version.
  const std::vector<Case> cases = {
      {"plain http endpoint", [&] { return settings(host.http_url("/api/updater")); }, "{}", "Update check failed: "},
      {"redirect to plain http", [&] { return settings(); },
       R"({"/api/updater": {"redirect": "http://127.0.0.1:1/api/updater"}})", "Update check failed: "},
      {"no public key", [&] { auto s = settings(); s.pubkey.clear(); return s; }, "{}",
       "Update check failed: no updater public key is configured"},
      {"service error", [&] { return settings(); }, R"({"/api/updater": {"status": 500}})",
       "Update check failed: the update service answered HTTP 500"},
      {"not JSON", [&] { return settings(); }, R"({"/api/updater": {"body": "<html>"}})",
       "Update check failed: Invalid update answer: not a JSON object"},
      {"package over http", [&] { return settings(); },
       R"({"/api/updater": {"body": "{\"version\":\"9.0.0\",\"url\":\"http://127.0.0.1/p.tar.gz\",\"signature\":\"x\"}"}})",
       "Update check failed: Invalid update answer: the package address is not https"},
  };
  for (const auto& c : cases) {
    host.set_rules(c.rules);
    try {
      Updater(c.settings()).check();
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const UpdateError& e) {
      // Searching backwards from position 0 can match just at the start, which makes this a prefix
      // test. It lets cases leave out the transport's own wording after "Update check failed: ".
      EXPECT_EQ(std::string(e.what()).rfind(c.error_start, 0), 0u) << c.name << ": " << e.what();
    }
  }
}

TEST_F(UpdaterTest, AVerifiedPackageReplacesTheInstalledFilesWithProgress) {
  publish(package, signer.sign(package, kRelease));
  Updater updater(settings());
  auto offer = updater.check();
  ASSERT_TRUE(offer);
  std::vector<DownloadEvent> events;
  // Each event is copied into the vector, so the order and the sizes can be checked once the
  // install has returned.
  updater.download_and_install(*offer, [&](const DownloadEvent& e) { events.push_back(e); });

  EXPECT_TRUE(updater.installed());
  EXPECT_EQ(read_file(install_dir / "tavro"), "new-tavro");
  EXPECT_EQ(read_file(install_dir / "libtavro_window.so"), "new-lib");
  EXPECT_TRUE(leftovers().empty());
  // Three is the least possible: a start, one or more progress events and a finish.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
  EXPECT_EQ(events.front().content_length, package.size());
  EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
  // How the download is split into chunks is not fixed, so the test adds the lengths up. They must
  // equal the content length announced by the first event.
  std::uint64_t received = 0;
  for (const auto& e : events)
    if (e.kind == DownloadEvent::Kind::Progress) received += e.chunk_length;
  EXPECT_EQ(received, package.size());
}

TEST_F(UpdaterTest, NothingIsInstalledFromAPackageThatFailsItsChecks) {
  MinisignSigner other;
  const std::string without_executable = testing::tar_bytes({testing::tar_file("libtavro_window.so", "new-lib")});
  struct Case {
    const char* name;
    std::string package;
    std::string signature;
    const char* error_start;
  };
  const std::string good_signature = signer.sign(package, kRelease);
  // The first three cases have a signature that must be refused. The last two are correctly
  // signed, so they get past that check and must fail on the contents of the package instead.
  const std::vector<Case> cases = {
      {"signed over other bytes", package, signer.sign("other", kRelease), "Failed to install update: Update signature does not match"},
      {"signed with another key", package, other.sign(package, kRelease), "Failed to install update: Update signature was made with a different key"},
      {"truncated signature", package, good_signature.substr(0, good_signature.size() / 2), "Failed to install update: Invalid update signature"},
      {"package without the executable", without_executable, signer.sign(without_executable, kRelease),
       "Failed to install update: the package does not contain tavro"},
      {"not an archive", "plain bytes", signer.sign("plain bytes", kRelease), "Failed to install update: "},
  };
  for (const auto& c : cases) {
    publish(c.package, c.signature);
    Updater updater(settings());
    auto offer = updater.check();
    // The check does not judge the signature, so even these packages are offered and the refusal
    // has to come from the install step.
    ASSERT_TRUE(offer) << c.name;
    try {
      updater.download_and_install(*offer, [](const DownloadEvent&) {});
      ADD_FAILURE() << c.name << ": installed";
    } catch (const UpdateError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error_start, 0), 0u) << c.name << ": " << e.what();
    }
    // A refusal must leave everything as it was: both old files intact, no temporary entries and
    // installed() still false. Checking the library as well as the executable would reveal a swap
    // that stopped halfway.
    EXPECT_FALSE(updater.installed()) << c.name;
    EXPECT_EQ(read_file(install_dir / "tavro"), "old-tavro") << c.name;
    EXPECT_EQ(read_file(install_dir / "libtavro_window.so"), "old-lib") << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
  EXPECT_FALSE(fs::exists(install_dir.parent_path() / "outside"));
}

TEST_F(UpdaterTest, AHostilePackageInstallsNothing) {
  // The scratch directory lies beside the install directory and can be removed before the loop,
  // since the archives are held as bytes in memory.
  const fs::path scratch = install_dir.string() + "-scratch";
  const auto hostile_packages = testing::hostile_archives(scratch, {testing::tar_file("tavro", "new-tavro")});
  fs::remove_all(scratch);
  for (const auto& hostile : hostile_packages) {
    SCOPED_TRACE(hostile.name);
    // Each archive is signed with the configured key and the right release comment, so the
    // signature cannot be the reason for the refusal and the unpacking step must stop it.
    publish(hostile.bytes, signer.sign(hostile.bytes, kRelease));
    Updater updater(settings());
    auto offer = updater.check();
    ASSERT_TRUE(offer);
    try {
      updater.download_and_install(*offer, [](const DownloadEvent&) {});
      ADD_FAILURE() << "installed";
    } catch (const UpdateError& e) {
      // The prefix pins the failure to unpacking; an error from an earlier step would not match.
      EXPECT_EQ(std::string(e.what()).rfind("Failed to install update: Failed to unpack tar entry: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(read_file(install_dir / "tavro"), "old-tavro");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(testing::escaped(install_dir, install_dir));
  }
}

TEST_F(UpdaterTest, APackageInstallsOnlyAsTheNewerReleaseItsSignatureNames) {
  // The keys are kept beside the install directory so that they do not mix with the installed
  // files. They are removed at the end of the test, since TearDown does not cover them.
  MinisignTool tool(install_dir.parent_path() / (install_dir.filename().string() + "-keys"));
  const std::string old_release = testing::tar_bytes({testing::tar_file("tavro", "old-release-with-a-hole")});
  struct Case {
    const char* name;
    std::string package;
    std::optional<std::string> comment;
    std::string offered;
    const char* error;  // nothing: installed
  };
  // Every signature here is cryptographically right, so the outcome depends on the trusted
  // comment. Its version must equal the offered one, that version must be newer than 0.7.97 and
  // its file name must match the download. For example, 0.7.90 offered as 99.0.0 fails the first
  // rule, and 0.7.90 offered as itself fails the second. The cases share one install directory, so
  // the one that installs has to stay last: the refused ones expect old-tavro.
  const std::vector<Case> cases = {
      {"an older signed release offered as a newer one", old_release, "tavro 0.7.90 tavro-update.tar.gz", "99.0.0",
       "Failed to install update: the package is signed as version 0.7.90, not as the offered 99.0.0"},
      {"a signed release that is not newer than the running one", old_release, "tavro 0.7.90 tavro-update.tar.gz", "0.7.90",
       "Failed to install update: version 0.7.90 is not newer than the running version 0.7.97"},
      {"a signature made for another file", package, "tavro 0.8.0 tavro-debug.tar.gz", "0.8.0",
       "Failed to install update: the signature is for tavro-debug.tar.gz, not for the offered tavro-update.tar.gz"},
      {"the tool's default comment", package, std::nullopt, "0.8.0",
       "Failed to install update: the signature names no release (its trusted comment must read \"tavro <version> <file name>\")"},
      {"the release as signed", package, "tavro 0.8.0 tavro-update.tar.gz", "0.8.0", nullptr},
  };
  for (const auto& c : cases) {
    host.put_file("downloads/tavro-update.tar.gz", c.package);
    UpdaterSettings s = settings();
    // The tool's key replaces the fixture's key and is passed as plain file text, without the
    // extra base64 layer.
    s.pubkey = tool.public_key();
    Updater updater(s);
    // The offer is filled in by hand because check() would not offer 0.7.90 at all. The install
    // step has to enforce the version rule on its own, whatever the offer says.
    UpdateOffer offer;
    offer.version = c.offered;
    offer.current_version = s.current_version;
    offer.url = host.url("/downloads/tavro-update.tar.gz");
    offer.signature = tool.sign(c.package, c.comment);
    try {
      updater.download_and_install(offer, [](const DownloadEvent&) {});
      if (c.error) ADD_FAILURE() << c.name << ": installed";
    } catch (const UpdateError& e) {
      // When no error is expected, the message is compared with an empty string, so an unexpected
      // UpdateError fails the case and prints its text.
      EXPECT_EQ(std::string(e.what()), c.error ? c.error : "") << c.name;
    }
    EXPECT_EQ(read_file(install_dir / "tavro"), c.error ? "old-tavro" : "new-tavro") << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
  fs::remove_all(install_dir.parent_path() / (install_dir.filename().string() + "-keys"));
}

TEST_F(UpdaterTest, ADownloadRedirectedToPlainHttpIsRefused) {
  publish(package, signer.sign(package, kRelease));
  Updater updater(settings());
  auto offer = updater.check();
  ASSERT_TRUE(offer);
  // The redirect is set after the check, so the offer still holds an https address and the step
  // down to plain http happens during the download. The package and its signature are good, so the
  // refusal is about the transport.
  host.set_rules(R"({"/downloads/tavro-update.tar.gz": {"redirect": ")" + host.http_url("/downloads/tavro-update.tar.gz") + R"("}})");
  EXPECT_THROW(updater.download_and_install(*offer, [](const DownloadEvent&) {}), UpdateError);
  EXPECT_EQ(read_file(install_dir / "tavro"), "old-tavro");
  EXPECT_TRUE(leftovers().empty());
}

TEST(VersionOrder, ComparesNumericallyWithPreReleasesFirst) {
  // Parts compare as numbers: 100 is greater than 97, although as text "100" would sort before
  // "97".
  EXPECT_GT(compare_versions("0.7.100", "0.7.97"), 0);
  // A leading v is ignored, and on the next line a missing part counts as zero, so 1.0 equals
  // 1.0.0.
  EXPECT_GT(compare_versions("v1.0", "0.9.9"), 0);
  EXPECT_EQ(compare_versions("1.0", "1.0.0"), 0);
  EXPECT_LT(compare_versions("1.0.0-rc1", "1.0.0"), 0);
  // A part that is not a number is an error and is not given a place in the order.
  EXPECT_THROW(compare_versions("1.x", "1.0"), UpdateError);
}

}  // namespace
}  // namespace tavro::updater

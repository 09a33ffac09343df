// Downloads from the loopback HTTPS host: what reaches the staging folder, the texts of every
// refusal, https on every hop, six transfers at once, and the pace of the progress events.
#include "core/dependencies/artifact_download.h"
#include "support/eventually.h"
#include "support/https_host.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace tavro::dependencies {
namespace {

namespace fs = std::filesystem;
using package_registry::DependencyDef;

// Each test sets up files and reply rules on the host, runs a batch through download_dependencies,
// and looks at the returned records, the staging folder and the collected events. Progress events
// arrive through env.emit and are gathered under a mutex, since transfers run in parallel; tests
// read them once the batch has returned. A batch either returns a record per dependency, keyed by
// id, or throws one error, which failure() turns into text. After an error the staging folder has
// to be empty, so most failing tests end with that check.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tavro-download-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    env.ca_bundle = host.ca_file().string();
    env.emit = [this](const DependencyInstallProgress& p) {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(p);
    };
  }
  void TearDown() override { fs::remove_all(dir); }

  DependencyDef dep(const std::string& id, const std::string& url) const {
    DependencyDef d;
    d.id = id;
    d.display_name = "Display " + id;
    d.package_name = id;
    d.version = "1.0";
    d.dependency_type = types::DependencyType::VsPlugin;
    d.download_url = url;
    return d;
  }
  // The 1 and 2 of the batch come back unchanged as current and total in the events.
  std::map<std::string, StagedDownload> run(const std::vector<DependencyDef>& deps) {
    return download_dependencies(env, dir, DownloadBatch{"pkg", 1, 2}, deps, package_registry::CatalogTarget{});
  }
  std::string failure(const std::vector<DependencyDef>& deps) {
    try {
      run(deps);
    } catch (const DependencyError& e) {
      return e.what();
    }
    return "no failure";
  }
  // With an error code, a staging folder that does not exist yields an empty list instead of an
  // exception, so a refusal that comes before the folder is made also counts as leaving nothing.
  std::vector<std::string> staged_files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "_dependency_tmp", ec)) out.push_back(e.path().filename().string());
    return out;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing::HttpsHost host;
  fs::path dir;
  DependencyEnvironment env;
  std::mutex mutex;
  std::vector<DependencyInstallProgress> events;
};

TEST_F(DownloadTest, StagesTheArtifactWithPacedProgressThenVerifies) {
  std::string body(8 << 20, 'a');
  // A different letter at every 4096th byte, so chunks that are lost or swapped change the content
  // and not just its length.
  for (std::size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>('a' + (i / 4096) % 26);
  host.put_file("external-bundle/vs-plugins-v0.1.0/a:b-windows-x64.tar.gz", body);
  host.set_rules(R"({"/api/*": {"chunkSize": 65536, "chunkDelayMs": 2}})");
  // The placeholders are filled in before the request: {platform} becomes windows and {arch}
  // becomes x64, which matches the file put on the host.
  auto d = dep("a:b", host.url("/api/external-bundle?mode=asset&tag=vs-plugins-v0.1.0&asset=a:b-{platform}-{arch}.tar.gz"));
  // The space and newline around the digest have to be ignored, or the correct file would be
  // refused.
  d.checksum_sha256 = " " + sha256_file_hex(host.asset_path("vs-plugins-v0.1.0", "a:b-windows-x64.tar.gz"), "", "") + "\n";
  auto staged = run({d});
  const StagedDownload& s = staged.at("a:b");
  // The colon is replaced in the file name only; the map key above keeps the id as it is.
  EXPECT_EQ(s.path, dir / "_dependency_tmp" / "a_b-1.0.tmp");
  EXPECT_EQ(s.url, host.asset_url("vs-plugins-v0.1.0", "a:b-windows-x64.tar.gz"));
  EXPECT_EQ(s.bytes_downloaded, body.size());
  EXPECT_EQ(s.bytes_written, body.size());
  EXPECT_EQ(s.total_bytes, body.size());
  EXPECT_EQ(read(s.path), body);

  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().phase, "downloading");
  EXPECT_EQ(events.front().bytes_downloaded, 0u);
  EXPECT_EQ(events.front().message, "Downloading Display a:b");
  EXPECT_EQ(events.back().phase, "verifying");
  EXPECT_EQ(events.back().message, "Verifying Display a:b");
  // The event just before "verifying" has to report the full size, even if pacing had held back
  // the ones before it.
  const auto& last = events[events.size() - 2];
  EXPECT_EQ(last.bytes_downloaded, body.size());
  // 128 chunks of 64 KiB over about half a second: far fewer events than chunks, in order.
  EXPECT_LT(events.size(), 60u);
  // The bound leaves out the last event, which belongs to the verifying phase.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) EXPECT_LE(events[i - 1].bytes_downloaded, events[i].bytes_downloaded);
  for (const auto& e : events) {
    EXPECT_EQ(e.package_id, "pkg");
    EXPECT_EQ(e.current, 1u);
    EXPECT_EQ(e.total, 2u);
    // This includes the first event with its 0 bytes, so the reply's length is known before any
    // progress is reported.
    EXPECT_EQ(e.total_bytes, body.size());
  }
}

TEST_F(DownloadTest, RefusalsNameTheirCauseAndLeaveNoStagedFile) {
  host.put_file("ok.tar.gz", "content");
  host.put_file("lfs.tar.gz", "version https://git-lfs.github.com/spec/v1\noid sha256:abc\nsize 12\n");
  host.put_file("big.bin", std::string(1 << 20, 'x'));
  // The first rule leads to a file that breaks off after 300000 of 1048576 bytes, so the failure
  // comes after a redirect. The last one leaves https at the second hop, which a check of the
  // first address alone would miss.
  host.set_rules(R"({"/half": {"redirect": "/big.bin"}, "/big.bin": {"failAfter": 300000},
                    "/loop": {"redirect": "/loop"},
                    "/to-http": {"redirect": ")" + host.http_url("/ok.tar.gz") + R"("}})");
  struct Case {
    DependencyDef d;
    std::string expected;
  };
  auto digest_of_ok = sha256_file_hex(host.root() / "ok.tar.gz", "", "");
  auto upper = digest_of_ok;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  DependencyDef no_url = dep("n", "");
  // An absent address is something other than an empty one, which dep() has just set.
  no_url.download_url.reset();
  DependencyDef wrong = dep("w", host.url("/ok.tar.gz"));
  // This is the correct digest in capitals. The comparison is exact, so it counts as a mismatch,
  // and the message shows the expected value as it was given.
  wrong.checksum_sha256 = upper;
  // Only the start of each message is compared. Entries that end in a colon and a space are
  // followed by the client's own wording, which is left open.
  std::vector<Case> cases = {
      {no_url, "Dependency n is missing download_url"},
      {dep("h", host.http_url("/ok.tar.gz")), "Dependency download URL must use https: " + host.http_url("/ok.tar.gz")},
      {dep("m", host.url("/missing.tar.gz")), "Download failed for " + host.url("/missing.tar.gz") + " with status 404 Not Found"},
      {dep("l", host.url("/loop")), "Request failed for " + host.url("/loop") + ": Maximum (10) redirects followed"},
      {dep("r", host.url("/to-http")), "Request failed for " + host.url("/to-http") + ": "},
      // Addresses never show their query; the asset the query names is named in words.
      {dep("q", host.url("/missing.tar.gz?mode=asset&tag=t&asset=ffmpeg-x64.tar.gz&token=0123456789abcdef")),
       "Download failed for ffmpeg-x64.tar.gz from " + host.url("/missing.tar.gz") + " with status 404 Not Found"},
      {dep("c", "https://127.0.0.1:9/api/external-bundle?mode=asset&asset=models-rife.tar.gz"),
       "Request failed for models-rife.tar.gz from https://127.0.0.1:9/api/external-bundle: "},
      {dep("p", host.http_url("/ok.tar.gz?token=0123456789abcdef")),
       "Dependency download URL must use https: " + host.http_url("/ok.tar.gz")},
      {dep("f", host.url("/half")), "Failed reading stream chunk: "},
      {wrong, "Checksum mismatch for " + (dir / "_dependency_tmp" / "w-1.0.tmp").string() + ". Expected " + upper + ", got " + digest_of_ok},
      {dep("g", host.url("/lfs.tar.gz")),
       "Downloaded artifact for g is a Git LFS pointer, not file content. Use a release asset URL or media.githubusercontent.com URL."},
  };
  for (const auto& c : cases) {
    std::string got = failure({c.d});
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.d.id;
    EXPECT_EQ(got.find("0123456789abcdef"), std::string::npos) << got;
    EXPECT_TRUE(staged_files().empty()) << c.d.id;
  }
}

TEST_F(DownloadTest, OneFailureEndsTheBatchAfterTheOthersFinishedAndRemovesTheirFiles) {
  host.put_file("a.tar.gz", "a");
  host.put_file("c.tar.gz", "c");
  // The delays keep a and c waiting while b, which has no file on the host, is answered with 404.
  // The failure is therefore known before the other two can finish.
  host.set_rules(R"({"/a.tar.gz": {"delayMs": 300}, "/c.tar.gz": {"delayMs": 300}})");
  std::string got = failure({dep("a", host.url("/a.tar.gz")), dep("b", host.url("/b.tar.gz")), dep("c", host.url("/c.tar.gz"))});
  EXPECT_EQ(got, "Download failed for " + host.url("/b.tar.gz") + " with status 404 Not Found");
  // All three requests went out, so b's failure did not keep the others from being sent; their
  // files are removed afterwards all the same.
  EXPECT_EQ(host.stats().requests, 3);
  EXPECT_TRUE(staged_files().empty());
}

TEST_F(DownloadTest, AtMostSixTransfersAtOnce) {
  std::vector<DependencyDef> deps;
  for (int i = 0; i < 8; ++i) {
    host.put_file("f" + std::to_string(i), std::to_string(i));
    deps.push_back(dep("d" + std::to_string(i), host.url("/f" + std::to_string(i))));
  }
  // Each reply waits until six requests are in flight, so the peak does not hang on how fast the
  // connections come up; the delay after that gives a seventh time to arrive if one were let through.
  host.set_rules(R"({"/f*": {"waitForActive": 6, "delayMs": 250}})");
  // Clears the counters so that the peak belongs to this batch alone.
  host.reset_stats();
  auto staged = run(deps);
  EXPECT_EQ(staged.size(), 8u);
  // An exact 6 checks both sides: fewer would mean that transfers wait needlessly, more that the
  // limit leaks.
  EXPECT_EQ(host.stats().max_concurrent, 6);
  // The last dependency had to wait for a free place; its content shows that results are not mixed
  // up between transfers.
  EXPECT_EQ(read(staged.at("d7").path), "7");
}

TEST_F(DownloadTest, ChunkedReplyWithoutLengthAndEmptyBody) {
  host.put_file("chunked", std::string(300000, 'c'));
  host.put_file("empty", "");
  host.set_rules(R"({"/chunked": {"chunked": true}})");
  auto staged = run({dep("c", host.url("/chunked")), dep("e", host.url("/empty"))});
  // Without a length in the reply the total is reported as 0, so 0 means unknown here, and
  // bytes_written holds the real size.
  EXPECT_EQ(staged.at("c").total_bytes, 0u);
  EXPECT_EQ(staged.at("c").bytes_written, 300000u);
  EXPECT_EQ(staged.at("e").bytes_written, 0u);
  EXPECT_TRUE(fs::exists(staged.at("e").path));
}

TEST_F(DownloadTest, CancelAbortsTransfersInFlight) {
  host.put_file("slow", std::string(1 << 20, 's'));
  // 256 chunks at 20 ms each take about five seconds, which leaves ample time to cancel in the
  // middle of the body.
  host.set_rules(R"({"/slow": {"chunkSize": 4096, "chunkDelayMs": 20}})");
  env.job = std::make_shared<process::JobGroup>();
  // Cancelled while the host is sending the file.
  std::thread canceller([&] {
    EXPECT_TRUE(testing::eventually([&] { return host.stats().active == 1; }));
    env.job->cancel();
  });
  std::string got = failure({dep("s", host.url("/slow"))});
  // The thread uses the host and env by reference, so it has to end before the test does.
  canceller.join();
  // The cancel has its own text; the broken transfer must not be reported as a read failure.
  EXPECT_EQ(got, kCancelledText);
  EXPECT_TRUE(staged_files().empty());
}

// A full disk, made with a small tmpfs in a mount namespace of a child process; machines that
// allow no namespaces skip it.
TEST_F(DownloadTest, FullDiskFailsTheWriteAndLeavesNoFile) {
  host.put_file("big", std::string(3 << 20, 'b'));
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    std::string answer;
    // The new namespace alone is not enough: mounts may be shared with the parent, so everything
    // is made private first. Only then is the tmpfs placed over the test folder, visible to the
    // child alone and too small for the 3 MiB file.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") != 0) {
      answer = "SKIP";
    } else {
      answer = failure({dep("big", host.url("/big"))});
      // The staging folder is checked in the child because the parent cannot see into the child's
      // tmpfs.
      answer += staged_files().empty() ? "|clean" : "|left";
    }
    (void)!write(out[1], answer.data(), answer.size());
    // Leaves without running destructors, so the child's copy of the fixture does not clean up
    // what the parent still uses.
    _exit(0);
  }
  // While the parent holds its own copy of the write end, the read loop would not see the end of
  // the data.
  close(out[1]);
  std::string answer;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (answer == "SKIP") GTEST_SKIP() << "no mount namespace here";
  // The error names the folder that was full.
  EXPECT_EQ(answer, "Failed writing chunk: No space left on device in " + (dir / "_dependency_tmp").string() + "|clean");
}

TEST_F(DownloadTest, AHostThatGoesSilentFailsTheDownloadAtTheStallLimit) {
  host.put_file("silent.tar.gz", std::string(4096, 's'));
  // The first file sends one byte and then pauses for 20 seconds; the second holds back its whole
  // reply for as long.
  host.set_rules(R"({"/silent.tar.gz": {"chunkSize": 1, "chunkDelayMs": 20000}, "/late.tar.gz": {"delayMs": 20000}})");
  env.http_limits.stall = std::chrono::seconds(1);
  // Silent in the middle of the body, and before the reply begins.
  for (auto [name, text] : {std::pair{"silent", "Failed reading stream chunk: "}, std::pair{"late", "Request failed for "}}) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    const std::string got = failure({dep(name, host.url(std::string("/") + name + ".tar.gz"))});
    EXPECT_EQ(got.rfind(text, 0), 0u) << got;
    // Half of the host's 20 second pause, so passing shows that the 1 second limit ended the
    // transfer and not the host.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(staged_files().empty());
  }
}

TEST(HttpsUrl, OnlyHttpsPasses) {
  EXPECT_NO_THROW(ensure_https_url("https://example.org/x"));
  EXPECT_NO_THROW(ensure_https_url("HTTPS://example.org/x"));
  try {
    ensure_https_url("ftp://example.org/x");
    FAIL();
  } catch (const DependencyError& e) {
    EXPECT_STREQ(e.what(), "URL scheme must be https: ftp://example.org/x");
  }
  try {
    // Without a scheme the text cannot be parsed, which gives a different message from a wrong
    // scheme.
    ensure_https_url("not a url");
    FAIL();
  } catch (const DependencyError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Invalid URL: ", 0), 0u);
  }
  // Each of the nine characters between a and b becomes one underscore, without merging
  // neighbours; the space stays.
  EXPECT_EQ(sanitize_file_name("a\"*/:<>?\\|b c"), "a_________b c");
}

}  // namespace
}  // namespace tavro::dependencies

// Presigned uploads and downloads against the loopback HTTPS host as the object store: what
// arrives (length, type, digest), the failure texts without the URL's signature, and downloads
// that fail leaving neither a partial destination nor a temporary file.
#include "core/cloud_transfer/file_sha256.h"
#include "core/cloud_transfer/presigned_download.h"
#include "core/cloud_transfer/presigned_upload.h"
#include "core/cloud_transfer/presigned_url.h"
#include "core/cloud_transfer/transfer_error.h"
#include "support/https_host.h"
#include "support/small_disk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace tavro;
using namespace tavro::cloud_transfer;

namespace {

// Uploads and downloads go through the two r2_stream functions, using settings that accept the
// test host's certificate. A test puts files or reply rules on the host, makes the call, and then
// compares the returned byte count or the failure text with what the host recorded and what lies
// on disk. The query appended to the URLs carries a recognisable signature, so a test can require
// it in the request the host received and forbid it in error texts.
constexpr const char* kSignature = "f00dfacecafe1234deadbeef5678abcd";
const std::string kQuery = std::string("?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIATEST%2F20260101&X-Amz-Signature=") + kSignature;

// A fixed seed gives the same bytes on every run, so a failure can be repeated. Keeping the low 8
// bits of each number yields NUL and newline bytes too, which would expose text-mode handling.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  std::mt19937 random(seed);
  for (auto& c : data) c = static_cast<char>(random());
  return data;
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks only at the folder's own entries and counts just those whose name starts with the
// download's temporary prefix, so a test's other files do not disturb it.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(kDownloadTempPrefix, 0) == 0) out.push_back(e.path().filename());
  return out;
}

class PresignedTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests apart when several processes run at once. The
    // folder lies beside the host's root, so files written here are not served.
    work = host.root().parent_path() / ("cloud-work-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work);
    fs::create_directories(work);
    settings.ca_bundle = host.ca_file().string();
  }
  void TearDown() override { fs::remove_all(work); }

  // Turns a transfer error into its text, with a fixed answer when nothing was thrown. An
  // exception of another type is not caught and fails the test.
  std::string failure_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const CloudTransferError& e) {
      return e.what();
    }
    return "(no failure)";
  }
  std::string put_failure(const std::string& url, const fs::path& file, std::optional<std::string> type = {}) {
    return failure_of([&] { r2_stream_put_presigned({url, file.string(), type}, settings); });
  }
  std::string get_failure(const std::string& url, const fs::path& dest) {
    return failure_of([&] { r2_stream_get_presigned({url, dest.string()}, settings); });
  }

  tavro::testing::HttpsHost host;
  fs::path work;
  TransferSettings settings;
};

TEST_F(PresignedTransfer, UploadStreamsTheFileWithItsLengthAndTrimmedType) {
  // 3145851 bytes: several megabytes plus an odd 123, so the last piece read from the file is a
  // short one.
  const std::string data = random_bytes((3u << 20) + 123, 1);
  const fs::path file = work / "in.mp4";
  write_file(file, data);

  EXPECT_EQ(r2_stream_put_presigned({host.url("/bucket/in.mp4" + kQuery), file.string(), "  video/mp4 \t"}, settings), data.size());
  // A type made only of spaces is treated like an absent one: no Content-Type header is sent at
  // all.
  EXPECT_EQ(r2_stream_put_presigned({host.url("/bucket/untyped.bin" + kQuery), file.string(), "   "}, settings), data.size());
  EXPECT_EQ(r2_stream_put_presigned({host.url("/bucket/absent.bin" + kQuery), file.string(), std::nullopt}, settings), data.size());

  const auto puts = host.puts();
  ASSERT_EQ(puts.size(), 3u);
  EXPECT_EQ(puts[0].target, "/bucket/in.mp4" + kQuery);  // the query reaches the store untouched
  EXPECT_EQ(puts[0].content_type, "video/mp4");
  EXPECT_EQ(puts[1].content_type, std::nullopt);
  EXPECT_EQ(puts[2].content_type, std::nullopt);
  for (const auto& put : puts) {
    EXPECT_TRUE(put.complete);
    // A plain length together with no transfer encoding shows that the body was not sent in
    // chunks.
    EXPECT_EQ(put.content_length, std::to_string(data.size()));
    EXPECT_EQ(put.transfer_encoding, std::nullopt);
    EXPECT_EQ(put.size, data.size());
    EXPECT_EQ(put.sha256, hash_file_sha256(file.string()));
    // HTTP clients may add an Expect header to large uploads and then wait for an interim reply;
    // none may be present.
    EXPECT_EQ(std::count(put.headers.begin(), put.headers.end(), "expect"), 0);
  }
  EXPECT_EQ(read_file(host.root() / "bucket" / "in.mp4"), data);
}

TEST_F(PresignedTransfer, UploadRefusalsAndStatusFailuresNeverShowTheSignature) {
  const fs::path file = work / "in.bin";
  write_file(file, "payload");
  write_file(work / "empty.bin", "");
  fs::create_directories(work / "folder");
  // The 403 body repeats the signature and has white space around it, so one reply tests both the
  // redaction and the trimming.
  host.set_rules(R"({"/denied*": {"status": 403, "body": "\n <Error><Code>SignatureDoesNotMatch</Code><Signature>f00dfacecafe1234deadbeef5678abcd</Signature></Error>\n"},
                     "/created*": {"status": 201}, "/nocontent*": {"status": 204}, "/teapot*": {"status": 599, "body": "odd"}})");

  EXPECT_EQ(put_failure(host.http_url("/x" + kQuery), file), "URL scheme must be https: " + host.http_url("/x"));
  EXPECT_EQ(put_failure("::not a url", file).rfind("Invalid URL: ", 0), 0u);
  EXPECT_EQ(put_failure(host.url("/x" + kQuery), work / "missing.bin"), "Local file does not exist: " + (work / "missing.bin").string());
  EXPECT_EQ(put_failure(host.url("/x" + kQuery), work / "empty.bin"), "Refusing to upload empty file");
  // A folder exists, so it is not reported as missing; it gets the same refusal as an empty file.
  EXPECT_EQ(put_failure(host.url("/x" + kQuery), work / "folder"), "Refusing to upload empty file");
  // A line break inside the type would start a header of its own, so the request has to fail
  // instead of being sent.
  EXPECT_EQ(put_failure(host.url("/x" + kQuery), file, "video/mp4\r\nX-Injected: 1").rfind("R2 PUT request failed: ", 0), 0u);
  // Each refusal above happened before an upload reached the host.
  EXPECT_EQ(host.puts().size(), 0u);

  EXPECT_EQ(put_failure(host.url("/denied" + kQuery), file),
            "R2 PUT failed with status 403 Forbidden: <Error><Code>SignatureDoesNotMatch</Code><Signature>[redacted]</Signature></Error>");
  // Status 599 has no standard reason phrase, so a placeholder takes its place in the text.
  EXPECT_EQ(put_failure(host.url("/teapot" + kQuery), file), "R2 PUT failed with status 599 <unknown status code>: odd");
  // 201 and 204 count as success like 200; the answer is the 7 bytes of "payload".
  EXPECT_EQ(r2_stream_put_presigned({host.url("/created" + kQuery), file.string(), {}}, settings), 7u);
  EXPECT_EQ(r2_stream_put_presigned({host.url("/nocontent" + kQuery), file.string(), {}}, settings), 7u);

  // No host at all: the client's text, without the query.
  const std::string refused = put_failure("https://127.0.0.1:9/bucket/x" + kQuery, file);
  EXPECT_EQ(refused.rfind("R2 PUT request failed: ", 0), 0u) << refused;
  EXPECT_EQ(refused.find(kSignature), std::string::npos) << refused;
}

TEST_F(PresignedTransfer, DownloadReplacesTheDestinationOnlyWhenTheWholeBodyArrived) {
  const std::string data = random_bytes((2u << 20) + 77, 2);
  host.put_file("bucket/out.mp4", data);
  host.put_file("bucket/empty.bin", "");

  // Missing folders are made; the answer is what the file holds.
  const fs::path dest = work / "a" / "b" / "out.mp4";
  EXPECT_EQ(r2_stream_get_presigned({host.url("/bucket/out.mp4" + kQuery), dest.string()}, settings), data.size());
  EXPECT_EQ(read_file(dest), data);
  EXPECT_EQ(host.stats().targets.back(), "/bucket/out.mp4" + kQuery);

  // An existing file is replaced; an empty body makes an empty file.
  write_file(work / "old.bin", "old");
  EXPECT_EQ(r2_stream_get_presigned({host.url("/bucket/empty.bin" + kQuery), (work / "old.bin").string()}, settings), 0u);
  EXPECT_EQ(fs::file_size(work / "old.bin"), 0u);

  // A bare file name lands in the current folder.
  const fs::path before = fs::current_path();
  // A bare name has no parent folder to create, which is the edge case here. The current folder
  // belongs to the whole process, so it is put back at once, before later tests or TearDown depend
  // on it.
  fs::current_path(work);
  EXPECT_EQ(r2_stream_get_presigned({host.url("/bucket/out.mp4" + kQuery), "bare.mp4"}, settings), data.size());
  fs::current_path(before);
  EXPECT_EQ(fs::file_size(work / "bare.mp4"), data.size());
  EXPECT_TRUE(leftovers(work).empty());
  EXPECT_TRUE(leftovers(dest.parent_path()).empty());
}

TEST_F(PresignedTransfer, AFailedDownloadKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::string data = random_bytes(3u << 20, 3);
  host.put_file("bucket/out.mp4", data);
  host.set_rules(R"({"/gone*": {"status": 404, "body": " no such key for X-Amz-Signature=f00dfacecafe1234deadbeef5678abcd \n"},
                     "/cut*": {"failAfter": 1048576}, "/bucket/out.mp4?slow*": {"chunkSize": 1, "chunkDelayMs": 5000},
                     "/downgrade*": {"redirect": "http://127.0.0.1:9/x"}})");
  const fs::path dest = work / "keep.mp4";
  write_file(dest, "old content");
  // The host breaks this transfer off after 1048576 of its 3145728 bytes, so a third of the body
  // has arrived when it fails.
  host.put_file("cut/out.mp4", data);

  struct Case {
    std::string target;
    std::string prefix;
  };
  // Well below the 5000 ms between single bytes in the slow rule, so that case ends at the stall
  // limit.
  settings.limits.stall = std::chrono::seconds(1);
  // The slow case drops the leading question mark of the query because its target already has one.
  // That makes it match the slow rule, while the plain address used further down does not. The
  // four cases fail at the status, in mid-body, by silence and at a redirect to http.
  for (const Case& c : std::vector<Case>{{"/gone" + kQuery, "R2 GET failed with status 404 Not Found: no such key for X-Amz-Signature=[redacted]"},
                                         {"/cut/out.mp4" + kQuery, "Failed reading response chunk: "},
                                         {"/bucket/out.mp4?slow" + kQuery.substr(1), "Failed reading response chunk: "},
                                         {"/downgrade" + kQuery, "R2 GET request failed: "}}) {
    const std::string text = get_failure(host.url(c.target), dest);
    EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << c.target << ": " << text;
    EXPECT_EQ(text.find(kSignature), std::string::npos) << text;
    // The same destination serves all four cases, so damage done by one would also show in the
    // next.
    EXPECT_EQ(read_file(dest), "old content") << c.target;
    EXPECT_EQ(leftovers(work), std::vector<std::string>{}) << c.target;
  }

  // A destination that is a folder: the body arrives, the rename fails, the temporary file goes.
  fs::create_directories(work / "dir.mp4");
  const std::string text = get_failure(host.url("/bucket/out.mp4" + kQuery), work / "dir.mp4");
  EXPECT_EQ(text.rfind("Failed to finalize destination file: ", 0), 0u) << text;
  EXPECT_TRUE(leftovers(work).empty());
  EXPECT_EQ(get_failure(host.http_url("/bucket/out.mp4" + kQuery), dest), "URL scheme must be https: " + host.http_url("/bucket/out.mp4"));
}

TEST_F(PresignedTransfer, ADiskThatFillsUpLeavesTheOldFileWhole) {
  test::SmallDisk disk(2048);
  if (!disk.mounted()) GTEST_SKIP() << "no privilege to mount a small disk";
  host.put_file("bucket/big.bin", random_bytes(4u << 20, 4));
  const fs::path dest = disk.path() / "keep.bin";
  // Written before the free space is taken away, so that there is an old file to lose. The
  // leftovers are looked for on the same small disk, where a partial file would take up space.
  write_file(dest, "old content");
  disk.leave_free(512);
  const std::string text = get_failure(host.url("/bucket/big.bin" + kQuery), dest);
  EXPECT_EQ(text.rfind("Write failed: ", 0), 0u) << text;
  EXPECT_EQ(read_file(dest), "old content");
  EXPECT_TRUE(leftovers(disk.path()).empty());
}

TEST(PresignedUrl, RedactionKeepsHostAndPathOnly) {
  // The user name, password, query and fragment go, while the port stays because it is part of the
  // address.
  EXPECT_EQ(redact_url("https://user:pw@r2.example:8443/b/k.mp4?X-Amz-Signature=abc#frag"), "https://r2.example:8443/b/k.mp4");
  // Text that does not parse as a URL is still cut at the question mark.
  EXPECT_EQ(redact_url("not a url?sig=1"), "not a url");
  // Two steps show here: the whole URL loses its query, and the value of a is also replaced where
  // it stands apart from the URL, so a=12345678secret becomes a=[redacted].
  EXPECT_EQ(scrub_url_secrets("GET https://h/p?a=12345678secret&b=1 failed; a=12345678secret", "https://h/p?a=12345678secret&b=1"),
            "GET https://h/p failed; a=[redacted]");
}

}  // namespace

// The loopback HTTPS host that download tests rely on: trusted only through its own test CA, and
// each reply shape a downloader must cope with, fetched with libcurl as a real client would.
#include "support/https_host.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace tavro::testing {
namespace {

// What is left after one transfer. The status stays 0 when no response arrived, and body and
// headers keep whatever came in before a failure.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
};

// Serves as both body and header callback. libcurl takes a returned count other than the bytes it
// offered as a write error and aborts the transfer.
size_t keep(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Runs one blocking transfer on a handle of its own, so several threads may call it at once. An
// empty `ca` leaves libcurl's default trust settings in place. A failed transfer is returned in
// `code` and does not throw.
Fetched fetch(const std::string& url, const std::string& ca, bool follow = false) {
  Fetched f;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  // The asterisk turns proxies off for every host, so proxy variables in the environment cannot
  // divert loopback requests.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, keep);
  // When redirects are followed, the headers of each response on the way are appended to this one
  // string.
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &f.headers);
  f.code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(c);
  return f;
}

class HttpsHostTest : public ::testing::Test {
 protected:
  // Must be declared before `ca`: members are initialised in this order, and `ca` asks the host
  // for its file.
  HttpsHost host;
  std::string ca = host.ca_file().string();
};

TEST_F(HttpsHostTest, ServesFilesAssetsAndFoldersOnlyToClientsThatTrustItsAuthority) {
  std::string payload(300000, 'x');
  // One odd byte in a uniform payload reveals pieces that arrive shifted or swapped, which the
  // length alone would not show.
  payload[12345] = 'y';
  host.put_file("external-bundle/vs-plugins-v0.1.0/a-windows-x64.tar.gz", payload);
  host.put_file("files/readme.txt", "hello");

  Fetched asset = fetch(host.asset_url("vs-plugins-v0.1.0", "a-windows-x64.tar.gz"), ca);
  EXPECT_EQ(asset.code, CURLE_OK);
  EXPECT_EQ(asset.status, 200);
  EXPECT_EQ(asset.body, payload);
  EXPECT_EQ(fetch(host.url("/files/readme.txt"), ca).body, "hello");
  EXPECT_EQ(fetch(host.url("/files/"), ca).body, R"(["readme.txt"])");
  EXPECT_EQ(fetch(host.url("/files/missing"), ca).status, 404);
  EXPECT_EQ(fetch(host.url("/../etc/passwd"), ca).status, 404);
  EXPECT_EQ(fetch(host.http_url("/files/readme.txt"), "").body, "hello");

  Fetched untrusted = fetch(host.url("/files/readme.txt"), "/nonexistent-ca.pem");
  EXPECT_NE(untrusted.code, CURLE_OK);
}

TEST_F(HttpsHostTest, SimpleIndexListsProjectsAndFilesWithDigests) {
  // The index lists the project as "some-tool", in lower case with a hyphen, while the file link
  // keeps the name as stored.
  host.put_file("packages/Some_Tool-1.0-py3-none-any.whl", "wheel");
  Fetched top = fetch(host.url("/simple/"), ca);
  EXPECT_NE(top.body.find(R"(<a href="/simple/some-tool/">some-tool</a>)"), std::string::npos) << top.body;
  Fetched project = fetch(host.url("/simple/some-tool/"), ca);
  // sha256("wheel")
  EXPECT_NE(project.body.find("/packages/Some_Tool-1.0-py3-none-any.whl#sha256="
                              "ba59926159d2aa256eb8739b8da7e2b574b960e1202c6d624cbe981cef996c91"),
            std::string::npos)
      << project.body;
  EXPECT_EQ(fetch(host.url("/simple/absent/"), ca).status, 404);
}

TEST_F(HttpsHostTest, RulesShapeTheReply) {
  host.put_file("big.bin", std::string(1 << 20, 'b'));
  // Rules are keyed by request path. A trailing asterisk matches by prefix, so "/gone*" also
  // covers "/gone/x?y".
  host.set_rules(R"({
    "/loop": {"redirect": "/loop"},
    "/hop": {"redirect": "/big.bin"},
    "/big.bin": {"failAfter": 1000},
    "/chunks": {"body": "abcdef", "chunked": true, "chunkSize": 2},
    "/gone*": {"status": 410}
  })");
  Fetched loop = fetch(host.url("/loop"), ca, true);
  EXPECT_EQ(loop.code, CURLE_TOO_MANY_REDIRECTS);
  Fetched half = fetch(host.url("/hop"), ca, true);
  // The redirect leads to a body of 1048576 bytes that is cut off after 1000. The client must see
  // an error and still hold those 1000 bytes.
  EXPECT_NE(half.code, CURLE_OK);
  EXPECT_EQ(half.body.size(), 1000u);
  Fetched chunks = fetch(host.url("/chunks"), ca);
  // libcurl strips the chunk framing, so the two-byte chunks "ab", "cd" and "ef" arrive joined.
  EXPECT_EQ(chunks.body, "abcdef");
  EXPECT_NE(chunks.headers.find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_EQ(fetch(host.url("/gone/x?y"), ca).status, 410);
}

TEST_F(HttpsHostTest, CountsConcurrentRequests) {
  host.put_file("f", "1");
  // Has the host wait for three active requests, so the peak measured below does not hang on
  // thread timing.
  host.set_rules(R"({"/f": {"waitForActive": 3}})");
  host.reset_stats();
  std::vector<std::future<Fetched>> all;
  // The async policy gives each fetch its own thread. Deferred calls would run one after another
  // inside get() and never overlap.
  for (int i = 0; i < 3; ++i) all.push_back(std::async(std::launch::async, [&] { return fetch(host.url("/f"), ca); }));
  // Waits for all three before the statistics are read, which is why none may still be active
  // then.
  for (auto& f : all) EXPECT_EQ(f.get().body, "1");
  HttpsHostStats s = host.stats();
  EXPECT_EQ(s.requests, 3);
  EXPECT_EQ(s.max_concurrent, 3);
  EXPECT_EQ(s.active, 0);
  EXPECT_EQ(s.targets, std::vector<std::string>(3, "/f"));
}

}  // namespace
}  // namespace tavro::testing

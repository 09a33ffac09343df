/*
 * Exercises serve_asset, which turns a request path into a decompressed body, a status and, for
 * pages, a finished content security policy. The lookup and page tests build a small in-memory
 * asset table from brotli streams, one of them unreadable, and pass it along with the directives
 * that build_app_config produces. The last test leaves assets aside and checks which remote
 * origins reach those directives. It goes through a process-wide environment variable, which has
 * to be set before each build_app_config call.
 */
#include "config/app_config.h"
#include "config/embedded_assets.h"
#include "shell/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace tavro::shell {
namespace {

std::string compress(const std::string& data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
  std::string out(size, '\0');
  // size goes in as the capacity of out and comes back as the number of bytes written, which is
  // why out is cut to it afterwards. A failed compression is recorded as a test failure but does
  // not stop the function.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Gives a policy hash source without its quotes; the policy test adds them. The 32-byte digest
// becomes 44 base64 characters and a terminating NUL, so 64 bytes are enough, and
// EVP_EncodeBlock's result leaves the NUL out of the count.
std::string sha256_base64(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  unsigned char out[64];
  int n = EVP_EncodeBlock(out, d, SHA256_DIGEST_LENGTH);
  return "sha256-" + std::string(reinterpret_cast<char*>(out), n);
}

const std::string kWelcome = "<html><style nonce=\"__TAVRO_STYLE_NONCE__\">body{}</style><p>welcome</p></html>";
const std::string kApp = "<html><script type=\"module\" src=\"./assets/app.js\"></script><p>app</p></html>";
// 200,015 bytes that compress to very little, so a body cut short or left compressed cannot equal
// it.
const std::string kAppJs = std::string(200000, 'x') + "console.log(1);";

// A table like the built one, with one entry whose stream is corrupt.
struct Fixture {
  // Owns the bytes that the table entries point at, so it must stay unchanged for as long as the
  // table is used.
  std::vector<std::string> streams;
  std::unique_ptr<config::EmbeddedAssetTable> table;
  Fixture() {
    std::vector<std::pair<std::string, std::string>> files = {
        {"/index.html", compress(kWelcome)}, {"/App.html", compress(kApp)}, {"/assets/app.js", compress(kAppJs)},
        {"/broken.html", "not a brotli stream"}, {"/docs/index.html", compress("<p>docs</p>")}};
    streams.reserve(files.size());
    std::vector<config::AssetEntry> entries;
    for (auto& [path, data] : files) {
      streams.push_back(data);
      entries.push_back({"", nullptr, 0});
    }
    // Static, so the path strings outlive this constructor. Each new Fixture clears and refills
    // them, so a test should work with one Fixture at a time.
    static std::vector<std::string> paths;
    paths.clear();
    for (auto& [path, _] : files) paths.push_back(path);
    // Pointers are taken only once streams has all its elements: a short string keeps its
    // characters inside the object, and moving it would leave a pointer behind.
    for (size_t i = 0; i < files.size(); ++i)
      entries[i] = {paths[i], reinterpret_cast<const unsigned char*>(streams[i].data()), streams[i].size()};
    table = std::make_unique<config::EmbeddedAssetTable>(
        entries, std::vector<std::string>{sha256_base64(kAppJs)},
        std::map<std::string, std::vector<std::string>, std::less<>>{{"/index.html", {}}, {"/App.html", {}}});
  }
};

TEST(AssetServer, LookupFallbacks) {
  Fixture f;
  auto csp = config::build_app_config().csp;
  struct Case {
    const char* request;
    const char* answered_by;
  };
  // A path is tried as it stands, with ".html" added, and as a folder holding index.html;
  // "/%41pp.html" decodes to "/App.html", and query and fragment are dropped. What is still not
  // found gets the start page with status 200. An entry that cannot be decompressed counts as not
  // found, so both "/broken" and "/broken.html" end at "/index.html".
  for (const auto& c : {Case{"/", "/index.html"}, Case{"", "/index.html"}, Case{"/App", "/App.html"},
                        Case{"/App.html/", "/App.html"}, Case{"/docs", "/docs/index.html"}, Case{"/%41pp.html", "/App.html"},
                        Case{"/App.html?token=1#x", "/App.html"}, Case{"/nowhere/at/all", "/index.html"},
                        Case{"/broken", "/index.html"}, Case{"/broken.html", "/index.html"}}) {
    auto r = serve_asset(*f.table, csp, c.request);
    EXPECT_EQ(r.status, 200) << c.request;
    EXPECT_EQ(r.path, c.answered_by) << c.request;
  }
  auto js = serve_asset(*f.table, csp, "/assets/app.js");
  EXPECT_EQ(js.body, kAppJs);  // decompressed, not the stored stream
  EXPECT_EQ(js.content_type, "text/javascript");
  // Only pages carry a policy; a script's answer has none.
  EXPECT_FALSE(js.csp);
}

TEST(AssetServer, MissEverywhereIsNotFound) {
  std::vector<config::AssetEntry> none;
  // With no entries even the fallback to the start page fails, which is the one way to a 404 here.
  // The message names the path without its leading slash.
  config::EmbeddedAssetTable empty(none, {}, {});
  auto r = serve_asset(empty, {}, "/x");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "asset not found: x");
}

TEST(AssetServer, PagesGetACompletedPolicyWithFreshNonces) {
  Fixture f;
  auto csp = config::build_app_config().csp;
  auto first = serve_asset(*f.table, csp, "/index.html");
  auto second = serve_asset(*f.table, csp, "/index.html");
  // Fatal on purpose, since the checks below dereference both policies.
  ASSERT_TRUE(first.csp && second.csp);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(first.body, m, std::regex("nonce=\"([^\"]+)\"")));
  std::string nonce = m[1];
  EXPECT_EQ(first.body.find("__TAVRO_STYLE_NONCE__"), std::string::npos);
  // Style elements need the page's nonce; only style attributes may be inline.
  EXPECT_NE(first.csp->find("; style-src 'self' 'nonce-" + nonce + "'; style-src-elem 'self' 'nonce-" + nonce +
                            "'; style-src-attr 'unsafe-inline'; "),
            std::string::npos)
      << *first.csp;
  // "style-src-attr " is 15 characters long, so the first 'unsafe-inline' must be the one directly
  // after that directive's name. The next line then shows that there is no second one.
  EXPECT_EQ(first.csp->find("'unsafe-inline'"), first.csp->find("style-src-attr 'unsafe-inline'") + 15) << *first.csp;
  EXPECT_EQ(first.csp->find("'unsafe-inline'", first.csp->find("'unsafe-inline'") + 1), std::string::npos) << *first.csp;
  EXPECT_NE(first.csp->find("script-src 'self' '" + sha256_base64(kAppJs) + "';"), std::string::npos) << *first.csp;
  // Both answers are for the same page and the same directives, so only a new nonce can make them
  // differ.
  EXPECT_NE(*first.csp, *second.csp);
  EXPECT_EQ(first.csp->find("'unsafe-inline'; style-src "), std::string::npos) << "no inline script allowed";
  // rfind from position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(first.csp->rfind("default-src 'self'; script-src", 0), 0u);
}

}  // namespace
}  // namespace tavro::shell

namespace tavro::shell {
namespace {

// The reference points into csp, so csp must outlive it. A directive that is missing gives a
// shared empty list, and a loop over that checks nothing.
const std::vector<std::string>& sources(const std::vector<config::CspDirective>& csp, const std::string& name) {
  for (const auto& d : csp)
    if (d.first == name) return d.second;
  static const std::vector<std::string> none;
  return none;
}

TEST(PagePolicy, RemoteHostsOnlyFromTheSettings) {
  // The backend database's and the control plane's origins are always there; the updater's comes
  // from its setting.
  const char* kDatabase = "https://db.tavro.app";
  const char* kControlPlane = "https://tavro.app";
  struct Case {
    const char* endpoint;
    std::vector<std::string> remote;
  };
  const Case cases[] = {
      {nullptr, {kDatabase, kControlPlane, "https://updates.tavro.app"}},
      {"https://Updates.Example.org:8443/api/updater?x=1", {kDatabase, kControlPlane, "https://updates.example.org:8443"}},
      {"https://x.example/; script-src *", {kDatabase, kControlPlane, "https://x.example"}},
      {"https://x.example; script-src *", {kDatabase, kControlPlane}},
      {"https://user@x.example/", {kDatabase, kControlPlane}},
      {"ftp://x.example/", {kDatabase, kControlPlane}},
      {"https://", {kDatabase, kControlPlane}},
  };
  for (const auto& c : cases) {
    if (c.endpoint) ::setenv("TAVRO_UPDATER_ENDPOINT", c.endpoint, 1);
    else ::unsetenv("TAVRO_UPDATER_ENDPOINT");
    auto config = config::build_app_config();
    const std::string what = c.endpoint ? c.endpoint : "default";
    EXPECT_EQ(config.remote_origins, c.remote) << what;
    for (const char* directive : {"connect-src", "img-src", "media-src", "font-src", "default-src", "script-src"}) {
      for (const auto& source : sources(config.csp, directive)) {
        // Every remote source names its host; the loopback ones are 127.0.0.1 and the shell's own
        // ipc and asset names (no development server's origin).
        EXPECT_TRUE(source.find("://") == std::string::npos || source.find("127.0.0.1") != std::string::npos ||
                    source.find("://ipc.localhost") != std::string::npos ||
                    source.find("://asset.localhost") != std::string::npos ||
                    std::find(c.remote.begin(), c.remote.end(), source) != c.remote.end())
            << what << ": " << directive << " " << source;
        // A bare scheme or "*" contains no "://" and would pass the check above, so these are
        // ruled out by name.
        EXPECT_TRUE(source != "https:" && source != "wss:" && source != "http:" && source != "ws:" && source != "*")
            << what << ": " << directive << " " << source;
      }
    }
    for (const auto& origin : c.remote) {
      const auto& connect = sources(config.csp, "connect-src");
      EXPECT_NE(std::find(connect.begin(), connect.end(), origin), connect.end()) << what;
    }
  }
  ::unsetenv("TAVRO_UPDATER_ENDPOINT");
}

}  // namespace
}  // namespace tavro::shell

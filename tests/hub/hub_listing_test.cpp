// The GitHub and Hugging Face listing details against loopback fakes of their APIs.
#include "hub_test_support.h"

#include "types/record_writer.h"

using namespace tavro;
using namespace tavro::hubtest;

namespace {

// Fetches GitHub and Hugging Face listings from one loopback HTTPS host and compares each answer
// as compact JSON text, so field names, order and nulls are pinned along with the values. A test
// first loads the host with files and rules, then calls github() or huggingface(), which fetch
// with the fixture's settings and serialize the result. An exception from the fetch passes through
// these helpers to failure(), which turns it into text. The host's recorded stats then show which
// requests went out, in what order and with which headers.
class HubListings : public HubTest {
 protected:
  std::string github(const std::string& url, bool prereleases = false) {
    return types::compact_text(types::write_hub_github_repo_data(hub::fetch_github_listing_data(env.settings, url, prereleases)));
  }
  std::string huggingface(const std::string& url) {
    return types::compact_text(types::write_hub_huggingface_model_data(hub::fetch_huggingface_listing_data(env.settings, url)));
  }
};

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// The header lines a request carried, without the Host line.
HeaderLines sent_headers(const tavro::testing::HttpsHostStats& stats, std::size_t request) {
  // Host depends on where the loopback server listens, so it cannot be compared with a fixed
  // value. The other lines keep their order, which lets callers pin the order too; at() throws
  // when fewer requests were recorded than the index asks for.
  HeaderLines out;
  for (const auto& line : stats.headers.at(request))
    if (line.first != "Host") out.push_back(line);
  return out;
}

// One release for each way through the filter: v3 is a draft, v2-rc a prerelease with a null name
// and date, v1 a stable release without name or body. The unknown key "extra" must not upset the
// parser.
const char* kReleases = R"([
  {"tag_name":"v3","name":"Three","draft":true,"prerelease":false,"assets":[]},
  {"tag_name":"v2-rc","name":null,"body":"rc","draft":false,"prerelease":true,"published_at":null,"assets":[]},
  {"tag_name":"v1","draft":false,"prerelease":false,"published_at":"2024-05-01T10:00:00Z","extra":1,
   "assets":[{"name":"glow.json","browser_download_url":"https://example.com/glow.json","size":1234,"updated_at":null}]}
])";

}  // namespace

TEST_F(HubListings, GitHubReadmeAndFirstPageOfReleases) {
  // The base64 text ends in a JSON-escaped newline, which has to be removed before decoding.
  host->put_file("repos/Owner/Repo/readme",
                 R"({"content":"IyBHbG93Cg==\n","encoding":"base64","html_url":"https://github.com/Owner/Repo#readme"})");
  // Stored under the path alone, this file also answers the request that carries ?per_page=30. The
  // keys given to set_rules further down do include the query.
  host->put_file("repos/Owner/Repo/releases", kReleases);
  // The blanks around the URL and its last slash must not end up in owner or repo. Only v1 passes
  // the filter, and it shows the fallbacks: the missing name becomes the tag, the missing body
  // becomes "", and the null updated_at stays null.
  EXPECT_EQ(github(" https://github.com/Owner/Repo/ "),
            R"({"owner":"Owner","repo":"Repo","readmeMarkdown":"# Glow\n","readmeHtmlUrl":"https://github.com/Owner/Repo#readme",)"
            R"("releases":[{"tag":"v1","name":"v1","body":"","draft":false,"prerelease":false,"publishedAt":"2024-05-01T10:00:00Z",)"
            R"("assets":[{"name":"glow.json","downloadUrl":"https://example.com/glow.json","sizeBytes":1234,"updatedAt":null}]}]})");
  // Two requests, one after the other; the releases ask for one page of 30.
  const auto stats = host->stats();
  EXPECT_EQ(stats.targets, (std::vector<std::string>{"/repos/Owner/Repo/readme", "/repos/Owner/Repo/releases?per_page=30"}));
  // Both carry the hub's user agent, then GitHub's media type, and no credentials.
  for (std::size_t i : {0u, 1u})
    EXPECT_EQ(sent_headers(stats, i), (HeaderLines{{"User-Agent", "tavro-hub"}, {"Accept", "application/vnd.github+json"}}));

  // The same stored files serve a second fetch, now with prereleases let in. The null name of
  // v2-rc falls back to its tag.
  const std::string with_rc = github("https://github.com/Owner/Repo", true);
  EXPECT_NE(with_rc.find(R"({"tag":"v2-rc","name":"v2-rc","body":"rc","draft":false,"prerelease":true,"publishedAt":null,"assets":[]})"),
            std::string::npos);
  // The draft stays out even when prereleases are wanted.
  EXPECT_EQ(with_rc.find("\"v3\""), std::string::npos);
}

TEST_F(HubListings, GitHubReadmeCases) {
  // The empty list keeps the second request successful, so the differences between the cases come
  // from the README answer alone.
  host->put_file("repos/o/r/releases", "[]");
  // No README: both fields null, the releases still listed.
  EXPECT_EQ(github("https://github.com/o/r"),
            R"({"owner":"o","repo":"r","readmeMarkdown":null,"readmeHtmlUrl":null,"releases":[]})");
  // Another encoding, or content that does not decode: no markdown, the page address kept.
  for (const char* readme : {R"({"content":"IyBHbG93Cg==","encoding":"Base64","html_url":"h"})",
                             R"({"content":"IyBH\r\nbG93Cg==","encoding":"base64","html_url":"h"})"}) {
    // Each round replaces the file under the same path. The first answer fails because "Base64" is
    // not the exact spelling "base64", the second because the carriage return is left in the text.
    host->put_file("repos/o/r/readme", readme);
    EXPECT_EQ(github("https://github.com/o/r"),
              R"({"owner":"o","repo":"r","readmeMarkdown":null,"readmeHtmlUrl":"h","releases":[]})") << readme;
  }
  host->put_file("repos/o/r/readme", "<html>");
  // rfind with position 0 is a starts-with test: it returns 0 on a match at the start and npos
  // otherwise. The rest of the message comes from the parser and is not pinned. Unlike a missing
  // README, one that is not JSON fails the whole call.
  EXPECT_EQ(failure([&] { github("https://github.com/o/r"); }).rfind("Failed to parse GitHub README response: ", 0), 0u);
}

TEST_F(HubListings, GitHubRefusalsAndErrors) {
  // This repository has no README, which is tolerated, so the releases request decides the outcome
  // of the checks below.
  host->put_file("repos/o2/r/releases", "[]");
  // The rule takes precedence over the file stored for the same path. The message in the response
  // body does not appear in the error, which gives only the status and its reason phrase.
  host->set_rules(R"({"/repos/o2/r/releases?per_page=30": {"status": 403, "body": "{\"message\":\"API rate limit exceeded\"}"}})");
  EXPECT_EQ(failure([&] { github("https://github.com/o2/r"); }), "GitHub releases request failed with status 403 Forbidden");
  // 599 has no standard reason phrase, so this covers the placeholder text.
  host->set_rules(R"({"/repos/o2/r/releases?per_page=30": {"status": 599}})");
  EXPECT_EQ(failure([&] { github("https://github.com/o2/r"); }),
            "GitHub releases request failed with status 599 <unknown status code>");
  // Without this the 599 rule would go on answering and hide the parse failure tested next.
  host->set_rules("{}");

  // The entry has no "assets" key, which is enough to refuse it; name, body and published_at may
  // be missing, as kReleases shows.
  host->put_file("repos/o2/r/releases", R"([{"tag_name":"v1","draft":false,"prerelease":false}])");
  EXPECT_EQ(failure([&] { github("https://github.com/o2/r"); }).rfind("Failed to parse GitHub releases response: ", 0), 0u);

  // Refused URLs never reach the network.
  host->reset_stats();
  EXPECT_EQ(failure([&] { github("https://gitlab.com/o/r"); }), "Only github.com repository URLs are supported, got 'https://gitlab.com/o/r'");
  // The host is accepted here, but an owner of ".." would climb out of the repos/ path.
  EXPECT_EQ(failure([&] { github("https://github.com/../r"); }), "Invalid GitHub repository URL: 'https://github.com/../r'");
  // Counted from the reset above, so the earlier fetches do not show.
  EXPECT_EQ(requests(), 0);

  // Owner and name are one path segment each: a "?" cannot start a query of its own.
  host->put_file("repos/o?x=1/r/releases", "[]");
  EXPECT_EQ(github("https://github.com/o?x=1/r"),
            R"({"owner":"o?x=1","repo":"r","readmeMarkdown":null,"readmeHtmlUrl":null,"releases":[]})");
  // The answer keeps the owner as typed, while the request line carries it escaped: "?" as %3F and
  // "=" as %3D. back() is the releases request because the README is asked for first.
  EXPECT_EQ(host->stats().targets.back(), "/repos/o%3Fx%3D1/r/releases?per_page=30");

  // Nothing listens: the README request fails with the client's cause.
  hub::HubSettings closed = env.settings;
  // Only a copy is changed, so the fixture's settings still point at the running host. The fetch
  // is called directly below because github() uses env.settings.
  closed.github_api = "https://127.0.0.1:1";
  EXPECT_EQ(failure([&] { hub::fetch_github_listing_data(closed, "https://github.com/o2/r", false); }).rfind("Failed to fetch GitHub README: ", 0),
            0u);
}

TEST_F(HubListings, AStalledServiceEndsTheCall) {
  // The delay of 20 seconds is longer than both the stall limit of 1 second and the bound of 10
  // seconds checked below, so waiting for the answer cannot pass the test.
  host->set_rules(R"({"/repos/slow/r/readme": {"delayMs": 20000, "body": "{}"}})");
  env.settings.stall_limit = std::chrono::seconds(1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure([&] { hub::fetch_github_listing_data(env.settings, "https://github.com/slow/r", false); })
                .rfind("Failed to fetch GitHub README: ", 0),
            0u);
  // Ten seconds leaves a slow machine plenty of room above the 1 second limit and is still half
  // the delay.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(HubListings, HuggingFaceModelRefsAndCard) {
  // The README rule sets only a header; the body comes from the file stored below. The charset in
  // that header decides how the card's bytes are read.
  host->set_rules(R"({
    "/api/models/org/m": {"body": "{\"sha\":\"abc123\",\"lastModified\":\"2024-02-03T04:05:06.000Z\",\"id\":\"org/m\"}"},
    "/api/models/org/m/refs": {"body": "{\"branches\":[{\"name\":\"main\",\"target\":\"abc123\"}],\"tags\":[{\"name\":\"v1\"}],\"converts\":[]}"},
    "/org/m/resolve/main/README.md": {"headers": {"Content-Type": "text/markdown; charset=ISO-8859-1"}}
  })");
  // The byte E9 is an accented e in ISO-8859-1 but is not valid UTF-8 on its own, so a decoder
  // that ignored the charset would give a different card.
  host->put_file("org/m/resolve/main/README.md", "# Caf\xE9\n");
  // The card's E9 comes out as the UTF-8 pair C3 A9. Branches are listed before tags, a ref
  // without a target gets null, and the empty "converts" list adds nothing.
  EXPECT_EQ(huggingface("https://huggingface.co/org/m"),
            "{\"repoId\":\"org/m\",\"sha\":\"abc123\",\"lastModified\":\"2024-02-03T04:05:06.000Z\",\"modelCardMarkdown\":\"# Caf\xC3\xA9\\n\","
            "\"refs\":[{\"name\":\"main\",\"refType\":\"branch\",\"target\":\"abc123\"},{\"name\":\"v1\",\"refType\":\"tag\",\"target\":null}]}");
  const auto stats = host->stats();
  EXPECT_EQ(stats.targets, (std::vector<std::string>{"/api/models/org/m", "/api/models/org/m/refs", "/org/m/resolve/main/README.md"}));
  // Accept comes before User-Agent here, the reverse of the GitHub requests, and the comparison
  // depends on that order.
  for (std::size_t i : {0u, 1u, 2u}) EXPECT_EQ(sent_headers(stats, i), (HeaderLines{{"Accept", "*/*"}, {"User-Agent", "tavro-hub"}}));
}

TEST_F(HubListings, HuggingFaceOptionalPartsAndFailures) {
  // Refs refused and no model card: the rest of the answer stands.
  host->set_rules(R"({"/api/models/org/m2": {"body": "{}"}, "/api/models/org/m2/refs": {"status": 401}})");
  // An empty object is a valid model answer with null fields. The 401 on the refs becomes an empty
  // list and the missing card becomes null.
  EXPECT_EQ(huggingface("https://huggingface.co/org/m2"),
            R"({"repoId":"org/m2","sha":null,"lastModified":null,"modelCardMarkdown":null,"refs":[]})");

  // The model itself missing: no further requests.
  host->set_rules("{}");
  host->reset_stats();
  // The model request is the one that must succeed, so its 404 ends the call.
  EXPECT_EQ(failure([&] { huggingface("https://huggingface.co/org/none"); }),
            "Hugging Face model request failed with status 404 Not Found");
  EXPECT_EQ(requests(), 1);

  // The branch has no name. A refs request that is refused is tolerated, but an answer that
  // arrives and cannot be read fails the call.
  host->set_rules(R"({"/api/models/org/m2": {"body": "{}"}, "/api/models/org/m2/refs": {"body": "{\"branches\":[{\"target\":\"x\"}]}"}})");
  EXPECT_EQ(failure([&] { huggingface("https://huggingface.co/org/m2"); }).rfind("Failed to parse Hugging Face refs: ", 0), 0u);
  host->set_rules(R"({"/api/models/org/m2": {"body": "[1"}})");
  EXPECT_EQ(failure([&] { huggingface("https://huggingface.co/org/m2"); }).rfind("Failed to parse Hugging Face model info: ", 0), 0u);
}

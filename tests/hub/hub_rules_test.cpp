// The hub's pure rules: repository URLs, install names, package paths, package URLs, digests,
// README and model-card decoding.
#include "core/hub/hub_service.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tavro;

namespace {

// Checks the hub's rules by calling them directly with literal inputs, without a fixture or a
// network. refusal() serves the refusing cases: it runs a call and returns the text of the
// HubError, or "(ok)" when nothing was thrown, so one string comparison covers both outcomes. It
// catches HubError alone, so an exception of another type escapes and fails the test. Repository
// URLs and package paths are walked as tables, with the input added to the failure output to
// identify the row.
std::string refusal(const std::function<void()>& body) {
  try {
    body();
  } catch (const hub::HubError& e) {
    return e.what();
  }
  return "(ok)";
}

}  // namespace

TEST(HubRepoUrls, GitHubTable) {
  // An empty error marks a row that must parse to owner and name; otherwise the call must be
  // refused with exactly that text.
  struct Case {
    std::string url;
    std::string owner, name, error;
  };
  // Both texts end in an open quote. Each row appends the URL as it was given, surrounding blanks
  // included, and closes the quote.
  const std::string only = "Only github.com repository URLs are supported, got '";
  const std::string invalid = "Invalid GitHub repository URL: '";
  const std::vector<Case> cases = {
      {" https://github.com/Owner/Repo/ ", "Owner", "Repo", ""},
      {"github.com/Owner/Repo", "Owner", "Repo", ""},
      {"http://www.GitHub.COM/a/b///", "a", "b", ""},
      {"https://github.com/o/name.git", "o", "name.git", ""},
      {"https://github.com/o/name/tree/main/docs", "o", "name", ""},
      {"https://github.com/o/name?tab=readme", "o", "name?tab=readme", ""},
      {"HTTPS://github.com/a/b", "", "", only + "HTTPS://github.com/a/b'"},
      {"github.com:443/a/b", "", "", only + "github.com:443/a/b'"},
      {"https://user@github.com/a/b", "", "", only + "https://user@github.com/a/b'"},
      {"https://gitlab.com/a/b", "", "", only + "https://gitlab.com/a/b'"},
      {"", "", "", only + "'"},
      {"https://github.com/owner", "", "", invalid + "https://github.com/owner'"},
      {"https://github.com/owner/", "", "", invalid + "https://github.com/owner/'"},
      {"https://github.com//owner/name", "", "", invalid + "https://github.com//owner/name'"},
      {" github.com/x ", "", "", invalid + " github.com/x '"},
  };
  for (const auto& c : cases) {
    if (c.error.empty()) {
      EXPECT_EQ(hub::parse_github_repo_url(c.url), (hub::GitHubRepo{c.owner, c.name})) << c.url;
    } else {
      EXPECT_EQ(refusal([&] { hub::parse_github_repo_url(c.url); }), c.error) << c.url;
    }
  }
}

TEST(HubRepoUrls, HuggingFaceTable) {
  EXPECT_EQ(hub::parse_huggingface_repo_url("https://huggingface.co/org/model/"), "org/model");
  EXPECT_EQ(hub::parse_huggingface_repo_url("www.huggingface.co/org/model/blob/main/README.md"), "org/model");
  // The first two segments are taken as they stand, so "datasets" counts as the owner and the last
  // segment is dropped.
  EXPECT_EQ(hub::parse_huggingface_repo_url("https://huggingface.co/datasets/o/n"), "datasets/o");
  // A single segment is not enough, because both parts of the id are required.
  EXPECT_EQ(refusal([] { hub::parse_huggingface_repo_url("https://huggingface.co/gpt2"); }),
            "Invalid Hugging Face repository URL: 'https://huggingface.co/gpt2'");
  EXPECT_EQ(refusal([] { hub::parse_huggingface_repo_url("https://github.com/a/b"); }),
            "Only huggingface.co repository URLs are supported, got 'https://github.com/a/b'");
}

TEST(HubNames, SanitizeInstallName) {
  EXPECT_EQ(hub::sanitize_install_name("my/preset"), "my_preset");
  EXPECT_EQ(hub::sanitize_install_name("2.0 beta"), "2.0_beta");
  EXPECT_EQ(hub::sanitize_install_name("1.0.0-beta_2"), "1.0.0-beta_2");
  EXPECT_EQ(hub::sanitize_install_name("a:b\\c"), "a_b_c");
  // Replacement goes by character, not by byte: the accented letter (two bytes), the blank and the
  // emoji (four bytes) give one underscore each, three in all.
  EXPECT_EQ(hub::sanitize_install_name("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf___");
  EXPECT_EQ(hub::sanitize_install_name(""), "");
  // Dots are kept, so ".." comes back unchanged, as the empty name does above. The function
  // replaces characters and does not judge the name as a whole.
  EXPECT_EQ(hub::sanitize_install_name(".."), "..");
}

TEST(HubNames, PackageFilePaths) {
  // Either separator, a "." segment, a doubled slash and blanks at the ends of a name are all
  // accepted.
  for (const char* ok : {"main.py", "sub/x.py", "sub\\deep\\x.py", "./x.py", "a//b.py", " spaced .py"}) {
    EXPECT_EQ(refusal([&] { hub::validate_package_file_path(ok); }), "(ok)") << ok;
  }
  struct Case {
    std::string path, error;
  };
  // A drive followed by a separator, or two leading separators, counts as absolute. A single
  // leading separator and a drive without one, as in "C:x.py", are reported as traversal instead.
  // Any ".." segment is refused, even in "sub/../x.py", which would stay inside the folder. The
  // table has no platform condition, so the Windows forms are refused everywhere.
  const std::vector<Case> refused = {
      {"", "File path cannot be empty"},
      {"   ", "File path cannot be empty"},
      {"C:\\x.py", "Absolute file paths are not allowed"},
      {"C:/x.py", "Absolute file paths are not allowed"},
      {"\\\\server\\share\\x.py", "Absolute file paths are not allowed"},
      {"//server/share/x.py", "Absolute file paths are not allowed"},
      {"\\\\?\\C:\\x.py", "Absolute file paths are not allowed"},
      {"\\\\.\\pipe\\x", "Absolute file paths are not allowed"},
      {"../x.py", "Path traversal is not allowed: ../x.py"},
      {"sub/../x.py", "Path traversal is not allowed: sub/../x.py"},
      {"sub\\..\\..\\x.py", "Path traversal is not allowed: sub\\..\\..\\x.py"},
      {"/etc/passwd", "Path traversal is not allowed: /etc/passwd"},
      {"\\x.py", "Path traversal is not allowed: \\x.py"},
      {"C:x.py", "Path traversal is not allowed: C:x.py"},
  };
  for (const auto& c : refused) EXPECT_EQ(refusal([&] { hub::validate_package_file_path(c.path); }), c.error) << c.path;
  // Backslashes are separators when a package is written out.
  EXPECT_EQ(hub::package_relative_path("sub\\deep/./x.py"), std::filesystem::path("sub/deep/x.py"));
}

TEST(HubNames, PackageUrlsAndDigests) {
  EXPECT_EQ(refusal([] { hub::ensure_https_package_url("http://example.com/p.json"); }), "Plugin package URL must use https");
  // Without a scheme the text fails as a URL before the https rule can apply, hence the different
  // message.
  EXPECT_EQ(refusal([] { hub::ensure_https_package_url("p.json"); }), "Invalid package URL: relative URL without a base");
  EXPECT_EQ(refusal([] { hub::ensure_https_package_url("HTTPS://example.com/p.json"); }), "(ok)");

  const std::string upper(64, 'A');
  // Surrounding blanks and tabs are trimmed before the length counts, and the digits come back in
  // lower case.
  EXPECT_EQ(hub::normalize_hub_sha256_hex("  " + upper + "\t"), std::string(64, 'a'));
  const std::string digest_text = "checksum_sha256 must be a 64-character hex SHA-256 digest";
  // One digit short, one too many, the right length with a letter that is not hexadecimal, and
  // nothing at all: they share one message.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string()})
    EXPECT_EQ(refusal([&] { hub::normalize_hub_sha256_hex(bad); }), digest_text) << bad;
}

TEST(HubDecoding, GitHubReadmeContent) {
  // "# Hi\n" in base64, broken into lines the way GitHub sends it.
  EXPECT_EQ(hub::decode_github_readme_content("IyBI\naQo=\n"), "# Hi\n");
  // Empty content is an empty document; nullopt is kept for content that does not decode.
  EXPECT_EQ(hub::decode_github_readme_content(""), "");
  // Carriage returns stay, so the content no longer decodes.
  EXPECT_EQ(hub::decode_github_readme_content("IyBI\r\naQo=\r\n"), std::nullopt);
  // Missing padding, stray bits, another alphabet.
  EXPECT_EQ(hub::decode_github_readme_content("IyBIaQo"), std::nullopt);
  // The last group carries 18 bits for two bytes, leaving two spare bits. "o" has the value 40,
  // whose low two bits are zero; "p" is 41, so a spare bit is set and the strict decoder refuses
  // it.
  EXPECT_EQ(hub::decode_github_readme_content("IyBIaQp="), std::nullopt);
  // "-" belongs to the URL variant of base64, not to the standard alphabet.
  EXPECT_EQ(hub::decode_github_readme_content("IyBI-Qo="), std::nullopt);
  // Padding may only close the text, so a second group after it is refused.
  EXPECT_EQ(hub::decode_github_readme_content("aQ==aQ=="), std::nullopt);
  // Bytes that are not UTF-8 become U+FFFD.
  EXPECT_EQ(hub::decode_github_readme_content("/w=="), "\xEF\xBF\xBD");
}

TEST(HubDecoding, ModelCardCharsets) {
  EXPECT_EQ(hub::decode_text_body("caf\xE9", "text/plain; charset=ISO-8859-1"), "caf\xC3\xA9");
  // The charset may be quoted and may be given by its alias.
  EXPECT_EQ(hub::decode_text_body("caf\xE9", "text/plain; charset=\"latin1\""), "caf\xC3\xA9");
  EXPECT_EQ(hub::decode_text_body("caf\xC3\xA9", "text/markdown"), "caf\xC3\xA9");
  // With no charset the bytes are read as UTF-8, where a lone E9 is an incomplete sequence.
  EXPECT_EQ(hub::decode_text_body("caf\xE9", ""), "caf\xEF\xBF\xBD");
  // An unknown charset does not fail the call.
  EXPECT_EQ(hub::decode_text_body("x", "text/plain; charset=no-such-set"), "x");
}

TEST(HubReleases, DraftsAndPrereleases) {
  using types::GitHubReleaseResponse;
  // Fields left unset keep their defaults, so v1 has no name and v0 has no body when the filter
  // fills in its fallbacks.
  std::vector<GitHubReleaseResponse> releases(4);
  releases[0].tag_name = "v3";
  releases[0].draft = true;
  releases[1].tag_name = "v2-rc";
  releases[1].prerelease = true;
  // An empty name is still a name: it has to stay empty, where the missing name of v1 is replaced
  // by the tag.
  releases[1].name = "";
  releases[2].tag_name = "v1";
  releases[2].body = "notes";
  releases[2].assets.push_back({"p.json", "https://x/p.json", 12, std::nullopt});
  releases[3].tag_name = "v0";
  releases[3].name = "Zero";
  auto stable = hub::filter_github_releases(releases, false);
  // ASSERT ends the test here on a wrong size, so the indexing below stays in range.
  ASSERT_EQ(stable.size(), 2u);
  EXPECT_EQ(stable[0].tag, "v1");
  EXPECT_EQ(stable[0].name, "v1");
  EXPECT_EQ(stable[0].body, "notes");
  EXPECT_EQ(stable[0].assets, (std::vector<types::HubGitHubReleaseAsset>{{"p.json", "https://x/p.json", 12, std::nullopt}}));
  EXPECT_EQ(stable[1].name, "Zero");
  EXPECT_EQ(stable[1].body, "");
  auto all = hub::filter_github_releases(releases, true);
  ASSERT_EQ(all.size(), 3u);
  // The draft is skipped in this mode too, which moves v2-rc to the front.
  EXPECT_EQ(all[0].tag, "v2-rc");
  EXPECT_EQ(all[0].name, "");
  EXPECT_TRUE(all[0].prerelease);
}

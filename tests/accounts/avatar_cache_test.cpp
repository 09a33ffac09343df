// The avatar's local copy: its file name, and the download against the loopback HTTPS host (a
// picture kept whole, a 429 answer, answers that leave no file).
#include "core/accounts/avatar_cache.h"
#include "support/shared_https_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace tavro {
namespace {

namespace fs = std::filesystem;

// The stem joins provider and user id with an underscore and puts an underscore in place of
// characters such as a colon, slash or space. The two bytes \xC3\xA9 form one character and leave
// one underscore, so "go\xC3\xA9gle" becomes go_gle.
TEST(AvatarFileName, KeepsSafeCharactersAndTakesTheExtensionFromTheContentType) {
  EXPECT_EQ(accounts::avatar_file_stem("github", "12345"), "github_12345");
  EXPECT_EQ(accounts::avatar_file_stem("github", "org:team/u-1_x"), "github_org_team_u-1_x");
  EXPECT_EQ(accounts::avatar_file_stem("go\xC3\xA9gle", "a b"), "go_gle_a_b");
  // Letter case and parameters after the semicolon do not matter, and an empty content type falls
  // back to .jpg.
  const std::vector<std::pair<std::string, std::string>> types = {
      {"image/png", ".png"}, {"IMAGE/WEBP", ".webp"}, {"image/gif; charset=x", ".gif"}, {"image/jpeg", ".jpg"}, {"", ".jpg"}};
  for (const auto& [type, extension] : types) EXPECT_EQ(accounts::avatar_extension(type), extension) << type;
}

class AvatarDownload : public testing::SharedHttpsHostSuite {
 protected:
  void SetUp() override {
    host->set_rules("{}");
    // The process id keeps test processes that run side by side out of each other's folder; the
    // removal below clears what an earlier process with the same id left behind.
    folder = fs::temp_directory_path() / ("tavro-avatar-test-" + std::to_string(::getpid()));
    fs::remove_all(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  // Nothing here creates cache/avatars, so the download has to make the folder itself. The colon
  // in "u:1" makes the written name depend on the stem rule too: github_u_1.
  accounts::AvatarCopy fetch(const std::string& target) {
    return accounts::cache_avatar(host->url(target), "github", "u:1", folder / "cache" / "avatars", host->ca_file().string());
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    // Iterating a folder that does not exist would throw, so a missing one counts as holding no
    // files.
    if (fs::exists(folder / "cache" / "avatars"))
      for (const auto& entry : fs::directory_iterator(folder / "cache" / "avatars")) names.push_back(entry.path().filename().string());
    return names;
  }
  fs::path folder;
};

TEST_F(AvatarDownload, APictureIsWrittenWholeUnderTheUsersName) {
  host->put_file("a/pic", "webp-bytes");
  // The address has no extension, so .webp can come only from this header.
  host->set_rules(R"({"/a/pic": {"headers": {"Content-Type": "image/webp"}}})");
  const auto copy = fetch("/a/pic");
  ASSERT_TRUE(copy.path);
  EXPECT_FALSE(copy.rate_limited);
  EXPECT_EQ(*copy.path, folder / "cache" / "avatars" / "github_u_1.webp");
  std::ifstream in(*copy.path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "webp-bytes");
  // The picture is the sole entry: no partial or temporary file stays beside it.
  EXPECT_EQ(files(), std::vector<std::string>{"github_u_1.webp"});
}

TEST_F(AvatarDownload, A429IsReportedAndOtherRefusalsFailWithoutAFile) {
  host->set_rules(R"({"/limited": {"status": 429}, "/empty": {"body": ""}, "/gone": {"status": 404}})");
  // A 429 comes back as a flag on the copy, while the refusals below are thrown as runtime_error.
  const auto limited = fetch("/limited");
  EXPECT_TRUE(limited.rate_limited);
  EXPECT_FALSE(limited.path);
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"/empty", "the picture is empty"}, {"/gone", "the picture's host answered 404 Not Found"}};
  for (const auto& [target, text] : failures) {
    try {
      fetch(target);
      ADD_FAILURE() << target << " did not fail";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), text) << target;
    }
  }
  EXPECT_EQ(files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavro

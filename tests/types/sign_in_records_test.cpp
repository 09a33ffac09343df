// The sign-in service's credential answer and the Google token results.
#include "types/github_sign_in.h"

#include "text_case.h"

namespace tavro::types {
namespace {

using testing::expect_text_errors;
using testing::TextCase;

TEST(TypesGitHubCredential, AnswerReadsAndIsReturnedWithEveryKey) {
  GitHubCredential c = parse_github_credential(testing::fixture("github_credential.json"));
  EXPECT_EQ(c.access_token, "gho_16C7e42F292c6912E7710c838347Ae178B4a");
  EXPECT_EQ(c.user.id, "12345");
  EXPECT_FALSE(c.user.email);
  EXPECT_EQ(compact_text(write_github_credential(c)),
            R"({"jwt":"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NSJ9.c2lnbmF0dXJl","accessToken":"gho_16C7e42F292c6912E7710c838347Ae178B4a",)"
            R"("user":{"id":"12345","login":"octocat","name":"The Octocat","email":null,"avatar_url":"https://avatars.githubusercontent.com/u/12345?v=4"}})");
  EXPECT_EQ(parse_github_user(R"({"id":"1","login":"l","name":"n","email":null,"avatar_url":"a"})").email, std::nullopt);
  EXPECT_EQ(parse_github_user(R"({"id":"1","login":"l","name":"n","email":"e@x","avatar_url":"a"})").email, "e@x");
  // The array forms read like the objects.
  GitHubCredential arrays = parse_github_credential(R"(["j","t",["1","l","n",null,"a"]])");
  EXPECT_EQ(arrays, (GitHubCredential{"j", "t", {"1", "l", "n", {}, "a"}}));
  EXPECT_EQ(parse_github_credential(R"(["j","t",{"id":"1","login":"l","name":"n","avatar_url":"a"}])"), arrays);
}

TEST(TypesGitHubCredential, RefusedAnswers) {
  const TextCase cases[] = {
      {R"({"accessToken":"t","user":["1","l","n",null,"a"]})", "missing field `jwt`"},
      {R"({"jwt":"j","user":["1","l","n",null,"a"]})", "missing field `accessToken`"},
      {R"({"jwt":"j","accessToken":"t","user":{}})", "missing field `id`"},
      {R"({"jwt":"j","accessToken":"t"})", "missing field `user`"},
      {R"({"jwt":{},"accessToken":"t"})", "invalid type: map, expected a string"},
      {R"({"jwt":"j","accessToken":"t","user":{"id":12345,"login":"l","name":"n","avatar_url":"a"}})",
       "invalid type: integer `12345`, expected a string"},
      {R"({"jwt":"j","accessToken":"t","user":{"id":"1","login":"l","name":null,"avatar_url":"a"}})", "invalid type: null, expected a string"},
      {R"({"jwt":"j","accessToken":"t","user":{"id":"1","login":"l","name":"n"}})", "missing field `avatar_url`"},
      {R"({"jwt":"j","jwt":"k"})", "duplicate field `jwt`"},
      {R"(["j","t"])", "invalid length 2, expected struct GitHubCredential with 3 elements"},
      {R"(["j","t",["1","l","n",null]])", "invalid length 4, expected struct GitHubUser with 5 elements"},
      {R"({"jwt":"j","accessToken":"t","user":null})", "invalid type: null, expected struct GitHubUser"},
      {R"({"jwt":"j","accessToken":"t","user":{"id":"1","login":"l","name":"n","avatar_url":"a"}}x)", "trailing characters"},
  };
  expect_text_errors(parse_github_credential, cases);
}

TEST(TypesGoogleTokens, WrittenWithEveryKey) {
  EXPECT_EQ(compact_text(write_google_token_set({"id", "access", {}})), R"({"idToken":"id","accessToken":"access","refreshToken":null})");
  EXPECT_EQ(compact_text(write_google_token_set({"id", "access", "refresh"})),
            R"({"idToken":"id","accessToken":"access","refreshToken":"refresh"})");
  EXPECT_EQ(compact_text(write_google_refreshed_tokens({"id", "access"})), R"({"idToken":"id","accessToken":"access"})");
}

}  // namespace
}  // namespace tavro::types

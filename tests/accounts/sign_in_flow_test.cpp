/*
 * Runs the GitHub and Google sign-ins from end to end against a local HTTPS host. A sign-in opens
 * its address through run.open_browser, FakeBrowser follows the redirects on a thread of its own
 * to the loopback listener, and the sign-in exchanges the received code at the host. Tests shape
 * the host's answers beforehand with configure() or set_rules(). Afterwards they check the
 * returned tokens, the requests the host recorded and the log text.
 */
#include "accounts/fake_browser.h"
#include "accounts/loopback_peer.h"
#include "accounts/memory_vault.h"
#include "commands/accounts/register_account_commands.h"
#include "core/accounts/account_service.h"
#include "core/accounts/sign_in_flows.h"
#include "core/accounts/url_coding.h"
#include "commands/surface/command_call.h"
#include "support/eventually.h"
#include "support/fake_app.h"
#include "support/shared_https_host.h"

#include <gtest/gtest.h>
#include "base/json/json_types.h"

#include <future>
#include <sstream>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using accounts::SignInRun;
using Json = nlohmann::ordered_json;

// Returns the text of an AccountError, or a fallback that equals no expected text, so a call that
// wrongly succeeds shows up in the comparison.
template <typename F>
std::string failure_of(F&& body) {
  try {
    body();
  } catch (const accounts::AccountError& e) {
    return e.what();
  }
  return "(no failure)";
}

// The Json type here keeps keys in the order they arrived, so comparing the result checks the
// order of the body's fields as well as their names.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

// One host for the suite: it plays GitHub, Google and the maker's web service.
class SignInFlow : public testing::SharedHttpsHostSuite {
 protected:
  void SetUp() override {
    // The host outlives the single test, so rules from the one before have to be cleared.
    host->set_rules("{}");
    // Empties the host's record too; without this, index 0 in report() could belong to an earlier
    // test.
    host->control("POST", "/__host/sign-in/reset", "");
    // The services share one address and are told apart by path, such as /api/auth/github/token
    // and /token.
    run.settings.web_service = host->url("");
    run.settings.github_oauth = host->url("");
    run.settings.google_oauth = host->url("");
    run.settings.google_token = host->url("");
    run.settings.ca_bundle = host->ca_file().string();
    // A fresh run of ports for each test keeps its listener clear of other programs and of other
    // test processes.
    run.settings.first_callback_port = testing::free_port_run(accounts::kCallbackPortCount);
    run.open_browser = [this](const std::string& url) { return browser.open(url); };
    run.wait.timeout = 20s;
    run.log = &log;
  }
  // TokenCalls takes a stream it can write to, while this method is const, hence the cast.
  // Refreshes then log into the same text as the sign-ins.
  accounts::TokenCalls calls() const { return {run.settings, const_cast<std::ostringstream*>(&log)}; }
  // Fetches the record anew on each call, so a report taken earlier does not show later requests.
  Json report() const { return Json::parse(host->control("GET", "/__host/sign-in", "")); }
  void configure(const std::string& json) const { host->control("POST", "/__host/sign-in", json); }

  // Built with the fixture, before SetUp runs, so the suite's host has to exist by then.
  testing::FakeBrowser browser{host->ca_file().string()};
  std::ostringstream log;
  SignInRun run;
};

TEST_F(SignInFlow, GitHubSignInThroughTheBrowserAndRefresh) {
  // Blocks until the callback has come and the code is exchanged; meanwhile the browser's thread
  // walks the redirects. This works because open() returns without waiting for the page.
  const auto credential = accounts::github_sign_in(run, "gh client");
  EXPECT_EQ(credential.user.id, "4242");
  EXPECT_EQ(credential.user.login, "octo");
  EXPECT_EQ(credential.user.email, "octo@example.com");
  EXPECT_FALSE(credential.jwt.empty());
  EXPECT_FALSE(credential.access_token.empty());

  // The sign-in may return while the browser is still reading the success page, so its thread is
  // joined before the visit is checked.
  const auto visits = browser.finish();
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].status, 200);
  EXPECT_NE(visits[0].body.find("\xE2\x9C\x93 Success!"), std::string::npos);
  // The redirects must end at the first callback port, the one the listener bound.
  EXPECT_EQ(visits[0].final_url.rfind("http://127.0.0.1:" + std::to_string(run.settings.first_callback_port) + "/auth/callback?", 0), 0u);

  const Json seen = report();
  const std::string query = seen["authorizations"][0]["query"];
  // Checks the start of the query up to the nonce, which differs from run to run. The values are
  // percent-encoded: "gh client" becomes gh%20client, and the state "port=N;nonce=" becomes
  // port%3DN%3Bnonce%3D.
  EXPECT_EQ(query.rfind("client_id=gh%20client&redirect_uri=" + accounts::percent_encode(host->url("/auth/callback")) +
                            "&scope=read%3Auser%20user%3Aemail&state=port%3D" + std::to_string(run.settings.first_callback_port) +
                            "%3Bnonce%3D",
                        0),
            0u)
      << query;
  EXPECT_NE(query.find("&code_challenge_method=S256"), std::string::npos);
  const Json& exchange = seen["exchanges"][0];
  EXPECT_EQ(exchange["path"], "/api/auth/github/token");
  EXPECT_EQ(keys_of(exchange["body"]), (std::vector<std::string>{"code", "codeVerifier"}))
      << "the fake refuses a verifier that does not match the challenge";

  EXPECT_EQ(log.str(),
            "[Auth] Opening browser for GitHub OAuth...\n"
            "[Auth] Received GitHub authorization code. Exchanging for JWT...\n"
            "[Auth] Successfully obtained GitHub JWT for user: octo\n");

  const auto refreshed = accounts::github_refresh_jwt(calls(), credential.access_token, credential.jwt);
  EXPECT_EQ(refreshed.user.login, "octo");
  EXPECT_NE(refreshed.access_token, credential.access_token);
  // Index 1 is the refresh, since the sign-in's own exchange is at index 0.
  EXPECT_EQ(keys_of(report()["exchanges"][1]["body"]), (std::vector<std::string>{"accessToken", "currentJwt"}));
  // Runs after the refresh, so the log covers both calls.
  for (const std::string& secret : {credential.jwt, credential.access_token, std::string(exchange["body"]["code"]),
                                    std::string(exchange["body"]["codeVerifier"])})
    EXPECT_EQ(log.str().find(secret), std::string::npos) << "no token or code in the log";
}

TEST_F(SignInFlow, GoogleSignInThroughTheMakersServiceAndRefresh) {
  // Without a client secret the exchange has to go through the maker's service.
  const auto tokens = accounts::google_sign_in(run, "google-client", std::nullopt);
  EXPECT_FALSE(tokens.id_token.empty());
  ASSERT_TRUE(tokens.refresh_token.has_value());
  const Json seen = report();
  const std::string query = seen["authorizations"][0]["query"];
  EXPECT_NE(query.find("&response_type=code&scope=openid%20email%20profile&access_type=offline&prompt=consent&state="),
            std::string::npos);
  EXPECT_EQ(keys_of(seen["exchanges"][0]["body"]), (std::vector<std::string>{"clientId", "code", "redirectUri", "codeVerifier"}));
  const std::string text = log.str();
  EXPECT_NE(text.find("[Auth] Redirect URI: " + host->url("/auth/callback") + "\n"), std::string::npos);
  // The logged address keeps its shape, but the state and the code challenge are replaced by a
  // marker.
  EXPECT_NE(text.find("&state=[withheld]&code_challenge=[withheld]&code_challenge_method=S256\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Auth] Successfully obtained Google tokens (refresh_token present: true)\n"), std::string::npos);

  // An empty client id is accepted for a refresh, and the clientId field is sent all the same.
  const auto refreshed = accounts::google_refresh_token(calls(), "", *tokens.refresh_token, std::nullopt);
  EXPECT_FALSE(refreshed.id_token.empty());
  EXPECT_EQ(keys_of(report()["exchanges"][1]["body"]), (std::vector<std::string>{"clientId", "refreshToken"}));
  EXPECT_EQ(log.str().find(*tokens.refresh_token), std::string::npos);

  // The host now leaves out the refresh token; the sign-in still succeeds and returns none.
  configure(R"({"google": {"refreshToken": false}})");
  EXPECT_FALSE(accounts::google_sign_in(run, "google-client", std::nullopt).refresh_token.has_value());
}

TEST_F(SignInFlow, GoogleFallsBackToTheDirectExchangeOnlyWithAClientSecret) {
  configure(R"({"serverSecretMissing": true})");
  const std::string no_fallback =
      "Google token exchange failed: Server exchange unavailable and no local Google client secret fallback configured.";
  EXPECT_EQ(failure_of([&] { accounts::google_sign_in(run, "c", std::nullopt); }), no_fallback);
  // A secret made of blanks counts as no secret.
  EXPECT_EQ(failure_of([&] { accounts::google_sign_in(run, "c", std::string("  ")); }), no_fallback);
  // The thrown text speaks of the missing fallback; the service's own refusal is found in the log.
  EXPECT_NE(log.str().find("[Auth] Server token exchange failed: Google token exchange failed: Google OAuth client_secret is missing."),
            std::string::npos);

  // The blanks around the secret are trimmed: the host receives "test-secret" below.
  const auto tokens = accounts::google_sign_in(run, "c", std::string(" test-secret "));
  EXPECT_FALSE(tokens.id_token.empty());
  // Copied by value, because the report is a temporary that is gone after this statement.
  const Json last = report()["exchanges"].back();
  EXPECT_EQ(last["path"], "/token");
  // The direct exchange sends Google's own field names in snake case, unlike the camel case that
  // the maker's service takes.
  EXPECT_EQ(keys_of(last["body"]),
            (std::vector<std::string>{"code", "client_id", "client_secret", "redirect_uri", "grant_type", "code_verifier"}));
  EXPECT_EQ(last["body"]["client_secret"], "test-secret");
  EXPECT_EQ(log.str().find("test-secret"), std::string::npos) << "the client secret is never logged";

  EXPECT_EQ(failure_of([&] { accounts::google_refresh_token(calls(), "c", *tokens.refresh_token, std::nullopt); }),
            "Google token refresh failed: Server refresh unavailable and no local Google client secret fallback configured.");
  EXPECT_FALSE(accounts::google_refresh_token(calls(), "c", *tokens.refresh_token, std::string("test-secret")).id_token.empty());
  // The service still lacks its secret, so the refresh turns to /token, which now answers 400. A
  // body that says client_secret is missing becomes the set-up hint below instead of being quoted.
  host->set_rules(R"({"/token": {"status": 400, "body": "{\"error\": \"invalid_client\", \"detail\": \"client_secret is missing\"}"}})");
  EXPECT_EQ(failure_of([&] { accounts::google_refresh_token(calls(), "c", "r", std::string("x")); }),
            "Google token refresh failed: Google OAuth client_secret is missing. Configure GOOGLE_CLIENT_SECRET on tavro-web so "
            "`/api/auth/google/token` can exchange and refresh tokens server-side.");
  // The status goes to the log, although the thrown text leaves it out.
  EXPECT_NE(log.str().find("[Auth] Direct Google token call failed: 400 Bad Request - "), std::string::npos);
}

TEST_F(SignInFlow, TokenAnswersThatFailNameTheStepButNoToken) {
  struct Case {
    std::string rules;
    std::string text;
    std::string log_line;
  };
  // A refused exchange quotes the answer's body, while a parse failure gives a position and never
  // the value. In the second body column 38 is the closing brace, where `user` is found missing;
  // in the third, column 57 is the closing quote of the string that stands in place of the user.
  const std::vector<Case> github = {
      {R"({"/api/auth/github/token": {"status": 401, "body": "{\"error\":\"bad_code\"}"}})",
       "GitHub token exchange failed: {\"error\":\"bad_code\"}",
       "[Auth] GitHub token exchange failed: 401 Unauthorized - {\"error\":\"bad_code\"}\n"},
      {R"({"/api/auth/github/token": {"body": "{\"jwt\":\"j\",\"accessToken\":\"gho_SECRET\"}"}})",
       "Failed to parse GitHub token response: missing field `user` at line 1 column 38", ""},
      {R"({"/api/auth/github/token": {"body": "{\"jwt\":\"j\",\"accessToken\":\"gho_SECRET\",\"user\":\"gho_SECRET\"}"}})",
       "Failed to parse GitHub token response: invalid type: string, expected struct GitHubUser at line 1 column 57", ""},
  };
  for (const auto& c : github) {
    host->set_rules(c.rules);
    // Cleared for each case, so a log line from an earlier one cannot satisfy the check.
    log.str("");
    EXPECT_EQ(failure_of([&] { accounts::github_sign_in(run, "gh"); }), c.text) << c.rules;
    if (!c.log_line.empty()) EXPECT_NE(log.str().find(c.log_line), std::string::npos) << log.str();
  }
  // An id_token that is a number, or a body that is an array, counts as a missing id_token. The
  // last body lacks its closing brace: its 26 characters end after the token's quote, and the text
  // gives that column without the token.
  const std::vector<std::pair<std::string, std::string>> google = {
      {R"({"/api/auth/google/token": {"body": "{\"id_token\": 5, \"access_token\": \"a\"}"}})", "Missing id_token in Google response"},
      {R"({"/api/auth/google/token": {"body": "[1, 2]"}})", "Missing id_token in Google response"},
      {R"({"/api/auth/google/token": {"body": "{\"id_token\": \"i\"}"}})", "Missing access_token in Google response"},
      {R"({"/api/auth/google/token": {"body": "{\"id_token\": \"ya29.SECRET\""}})",
       "Failed to parse token response: EOF while parsing an object at line 1 column 26"},
  };
  for (const auto& [rules, text] : google) {
    host->set_rules(rules);
    EXPECT_EQ(failure_of([&] { accounts::google_sign_in(run, "g", std::nullopt); }), text) << rules;
  }
}

TEST_F(SignInFlow, DeniedConsentLeavesTheWaitToItsTimeLimit) {
  configure(R"({"deny": true})");
  // Shortens the 20 s from SetUp, since this test has to sit through the whole limit.
  run.wait.timeout = 1500ms;
  EXPECT_EQ(failure_of([&] { accounts::github_sign_in(run, "gh"); }), "Timed out waiting for OAuth callback.");
  const auto visits = browser.finish();
  ASSERT_EQ(visits.size(), 1u);
  // A callback that carries an error instead of a code is treated as a stray request: it gets the
  // waiting page with status 400, and the sign-in goes on waiting.
  EXPECT_EQ(visits[0].status, 400);
  EXPECT_NE(visits[0].body.find("Waiting For OAuth Callback"), std::string::npos);
}

TEST_F(SignInFlow, WithoutABrowserTheAddressIsShownAndTheSignInWaitsForIt) {
  browser.refuse = "Operation not supported";
  std::vector<std::pair<std::string, std::string>> shown;
  // Called from within the sign-in when the browser refuses. It has to return for the wait to
  // begin, which it does, as open() just starts a thread.
  run.show_address = [&](const std::string& url, const std::string& cause) {
    shown.emplace_back(url, cause);
    // Without this the open() below would refuse again and no callback would ever come.
    browser.refuse.reset();
    browser.open(url);  // the user opens the shown address by hand
  };
  const auto credential = accounts::github_sign_in(run, "gh");
  EXPECT_EQ(credential.user.login, "octo");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first.rfind(host->url("/login/oauth/authorize?client_id=gh&"), 0), 0u) << shown[0].first;
  EXPECT_EQ(shown[0].second, "Operation not supported");
  EXPECT_NE(log.str().find("[Auth] Failed to open browser: Operation not supported; waiting for the sign-in at the shown address\n"),
            std::string::npos)
      << log.str();
  ASSERT_EQ(browser.finish().size(), 1u);
}

TEST_F(SignInFlow, FailuresBeforeTheBrowserBindNothingOrReleaseThePort) {
  EXPECT_EQ(failure_of([&] { accounts::github_sign_in(run, ""); }),
            "GitHub Client ID not configured. Please set VITE_GITHUB_CLIENT_ID in .env");
  EXPECT_EQ(failure_of([&] { accounts::google_sign_in(run, "", std::nullopt); }),
            "Google Client ID not configured. Please set VITE_GOOGLE_CLIENT_ID in .env");
  // No show_address is set in this test, so a refused browser ends the sign-in at once instead of
  // leaving it to wait.
  browser.refuse = "no handler for https";
  EXPECT_EQ(failure_of([&] { accounts::github_sign_in(run, "gh"); }), "Failed to open browser: no handler for https");
  // The listener is bound before the browser is opened; that the first port binds again shows the
  // failed sign-in released it.
  EXPECT_EQ(accounts::bind_oauth_listener(run.settings.first_callback_port).port, run.settings.first_callback_port);
  EXPECT_EQ(report()["authorizations"].size(), 0u);

  // Both tokens are empty, and the text names the access token, so that one is checked first. The
  // next call supplies it and reaches the check of the session token.
  EXPECT_EQ(failure_of([&] { accounts::github_refresh_jwt(calls(), "", ""); }),
            "No GitHub access token available. Please sign in again.");
  EXPECT_EQ(failure_of([&] { accounts::github_refresh_jwt(calls(), "a", ""); }),
            "No GitHub session token available. Please sign in again.");
  EXPECT_EQ(failure_of([&] { accounts::google_refresh_token(calls(), "c", "", std::nullopt); }),
            "No refresh token available. Please sign in again.");
  // This pair passes the local checks and is refused by the host, whose body is quoted in the
  // text.
  EXPECT_EQ(failure_of([&] { accounts::github_refresh_jwt(calls(), "unknown", "j"); }),
            "GitHub JWT refresh failed: {\"error\": \"bad_refresh\"}");
}

// The page's sign-in commands: picking the other provider while a sign-in waits, or cancelling it,
// ends that wait with the withdrawn text and closes its callback listener; a sign-in after that
// goes through.
TEST_F(SignInFlow, AnotherSignInOrACancelEndsTheWaitingOneAndClosesItsListener) {
  testing::FakeApp fake;
  fake.fresh.accounts.emplace(std::make_unique<testing::MemoryVault>(), run.settings);
  surface::CommandTable table;
  accounts::register_account_commands(table);
  // The application's opener records the addresses without visiting them, so a sign-in started
  // here gets no callback unless the test sends a browser there.
  const auto opened = [&fake] { return fake.opener.opened().size(); };
  const auto start = [&](const std::string& command) {
    // The command name is captured by value because it is a parameter that ends with this call;
    // `fake` and `table` are declared before the futures and outlive them.
    return std::async(std::launch::async, [&fake, &table, command] { return fake.call(table, command, {{"clientId", "id"}}); });
  };

  auto github = start("github_sign_in");
  // An opened address shows that the first sign-in has got as far as the browser before the second
  // one starts.
  ASSERT_TRUE(testing::eventually([&] { return opened() == 1; }));
  auto google = start("google_sign_in");
  // Ten seconds is below the wait's own limit of 20 s set in SetUp, so a plain time-out cannot
  // pass for a withdrawal.
  ASSERT_EQ(github.wait_for(10s), std::future_status::ready) << "the first sign-in still waits";
  const auto first = github.get();
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.error(), accounts::kSignInWithdrawnText);
  ASSERT_TRUE(testing::eventually([&] { return opened() == 2; }));
  // Still running after the first one ended: the withdrawal must not reach the sign-in that caused
  // it.
  EXPECT_EQ(google.wait_for(300ms), std::future_status::timeout) << "the second sign-in waits for its callback";

  EXPECT_TRUE(fake.call(table, "cancel_sign_in").ok);
  ASSERT_EQ(google.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(google.get().error(), accounts::kSignInWithdrawnText);
  // Both listeners are closed: the first callback port binds again.
  EXPECT_EQ(accounts::bind_oauth_listener(run.settings.first_callback_port).port, run.settings.first_callback_port);

  // A sign-in after the cancel goes through the browser as ever.
  auto again = start("github_sign_in");
  ASSERT_TRUE(testing::eventually([&] { return opened() == 3; }));
  // Index 2 is the third recorded address. The fixture's browser visits it in the user's place,
  // and the callback reaches the listener of the waiting command.
  browser.open(fake.opener.opened()[2].get<std::string>());
  ASSERT_EQ(again.wait_for(20s), std::future_status::ready);
  const auto done = again.get();
  EXPECT_TRUE(done.ok) << done.text;
  EXPECT_EQ(done.value["user"]["login"], "octo");
  browser.finish();
}

}  // namespace
}  // namespace tavro

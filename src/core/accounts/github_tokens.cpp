/*
 * Trades a GitHub authorization code for a credential, or renews the JWT of an existing sign-in,
 * through the application's web service. Both calls post JSON to the same address and differ in
 * the members they send: the code with its verifier, or the access token with the current JWT.
 * Each ends in a parsed credential or in an AccountError whose text tells whether sending,
 * reading, the status or parsing failed.
 */
#include "core/accounts/sign_in_flows.h"

#include "core/accounts/token_http.h"
#include "core/accounts/account_error.h"
#include "json/read_error.h"

#include <iostream>

namespace tavro::accounts {

namespace {

using Json = nlohmann::ordered_json;

types::GitHubCredential read_credential(const std::string& body, const char* prefix) {
  try {
    return types::parse_github_credential(body);
  } catch (const json::ReadError& e) {
    // The parser's message may quote values from the body, and the body can hold tokens, so they
    // are taken out before the text goes into the error.
    throw AccountError(prefix + without_quoted_values(e.what()));
  }
}

}  // namespace

// Copies the message but keeps only the type word of a quoted value: 'invalid type: string "abc",
// expected u64' becomes 'invalid type: string, expected u64'. The Google token code uses it too.
std::string without_quoted_values(const std::string& message) {
  std::string out;
  std::size_t i = 0;
  auto starts = [&message, &i](std::string_view word) { return message.compare(i, word.size(), word) == 0; };
  while (i < message.size()) {
    if (starts("string \"")) {
      out += "string";
      // Steps over the 8 matched characters, then over the value. A backslash is passed together
      // with the character after it, so an escaped quote does not end the value. Without a closing
      // quote the rest of the message is dropped.
      i += 8;
      while (i < message.size() && message[i] != '"') i += message[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    bool scalar = false;
    for (std::string_view word : {"integer `", "floating point `", "boolean `"}) {
      if (starts(word)) {
        // Cuts the space and the backtick off the matched word, so "integer `42`" leaves
        // "integer".
        out.append(word.substr(0, word.size() - 2));
        i += word.size();
        while (i < message.size() && message[i] != '`') ++i;
        ++i;
        scalar = true;
        break;
      }
    }
    // After a scalar was replaced, i already stands behind its closing backtick, and the next
    // round must test that position before anything is copied.
    if (!scalar) out += message[i++];
  }
  return out;
}

types::GitHubCredential github_sign_in(const SignInRun& run, const std::string& client_id) {
  BrowserCode browser = run_browser_sign_in(run, client_id, Provider::GitHub);
  Json body = Json::object();
  body["code"] = browser.code;
  body["codeVerifier"] = browser.code_verifier;
  auto answer = post_token_request(run.settings.web_service + "/api/auth/github/token", "application/json", body.dump(),
                                   run.settings.ca_bundle);
  if (auto* failure = std::get_if<TokenCallFailure>(&answer)) {
    if (failure->stage == TokenCallFailure::Stage::Send) throw AccountError("Failed to call GitHub token API: " + failure->cause);
    throw AccountError("Failed to read GitHub token response: " + failure->cause);
  }
  const TokenAnswer& a = std::get<TokenAnswer>(answer);
  if (!a.ok()) {
    auth_log(run.log) << "[Auth] GitHub token exchange failed: " << a.status_text << " - " << quoted_body(a.body) << "\n";
    throw AccountError("GitHub token exchange failed: " + quoted_body(a.body));
  }
  types::GitHubCredential credential = read_credential(a.body, "Failed to parse GitHub token response: ");
  auth_log(run.log) << "[Auth] Successfully obtained GitHub JWT for user: " << credential.user.login << "\n";
  return credential;
}

types::GitHubCredential github_refresh_jwt(const TokenCalls& calls, const std::string& access_token,
                                           const std::string& current_jwt) {
  // Both tokens are checked before the request, so a missing one asks for a new sign-in without a
  // network call.
  if (access_token.empty()) throw AccountError("No GitHub access token available. Please sign in again.");
  if (current_jwt.empty()) throw AccountError("No GitHub session token available. Please sign in again.");
  Json body = Json::object();
  body["accessToken"] = access_token;
  body["currentJwt"] = current_jwt;
  auto answer = post_token_request(calls.settings.web_service + "/api/auth/github/token", "application/json", body.dump(),
                                   calls.settings.ca_bundle);
  if (auto* failure = std::get_if<TokenCallFailure>(&answer)) {
    if (failure->stage == TokenCallFailure::Stage::Send) throw AccountError("Failed to refresh GitHub JWT: " + failure->cause);
    throw AccountError("Failed to read GitHub refresh response: " + failure->cause);
  }
  const TokenAnswer& a = std::get<TokenAnswer>(answer);
  if (!a.ok()) {
    auth_log(calls.log) << "[Auth] GitHub JWT refresh failed: " << a.status_text << " - " << quoted_body(a.body) << "\n";
    throw AccountError("GitHub JWT refresh failed: " + quoted_body(a.body));
  }
  types::GitHubCredential credential = read_credential(a.body, "Failed to parse GitHub refresh response: ");
  auth_log(calls.log) << "[Auth] Successfully refreshed GitHub JWT\n";
  return credential;
}

}  // namespace tavro::accounts

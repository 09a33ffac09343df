/*
 * Gets and renews Google tokens by two routes: first through the application's web service, then,
 * if that fails and a local client secret is configured, straight from Google's token endpoint.
 * The first route returns its error as a value so that the caller can log it and go on, while the
 * second throws because nothing follows it. Whichever route answers, the body goes through the
 * same reader, which demands an ID token and an access token.
 */
#include "core/accounts/sign_in_flows.h"

#include "base/text/utf8.h"
#include "core/accounts/token_http.h"
#include "core/accounts/url_coding.h"
#include "core/accounts/account_error.h"
#include "json/document.h"

#include <iostream>
#include <utility>
#include <vector>

namespace tavro::accounts {

namespace {

using Json = nlohmann::ordered_json;
using FormFields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kExchangeContext = "Google token exchange failed";
constexpr const char* kRefreshContext = "Google token refresh failed";
// Looked for anywhere in an error body, from either route, to replace that body with advice on
// configuration.
constexpr const char* kSecretMarker = "client_secret is missing";

// Takes the context first, so that the same refusal reads as a failed exchange or a failed refresh
// depending on the caller.
std::string status_error(const std::string& context, const std::string& body) {
  if (body.find(kSecretMarker) != std::string::npos)
    return context +
           ": Google OAuth client_secret is missing. Configure GOOGLE_CLIENT_SECRET on tavro-web so "
           "`/api/auth/google/token` can exchange and refresh tokens server-side.";
  return context + ": " + quoted_body(body);
}

// The answer body on a 2xx status, or the error text.
std::variant<std::string, std::string> via_server(const SignInSettings& s, const Json& body, const std::string& context) {
  // Failures are returned, not thrown: an exception here would skip the caller's fallback to the
  // direct call.
  auto answer = post_token_request(s.web_service + "/api/auth/google/token", "application/json", body.dump(), s.ca_bundle);
  if (auto* failure = std::get_if<TokenCallFailure>(&answer)) {
    if (failure->stage == TokenCallFailure::Stage::Send)
      return std::variant<std::string, std::string>(std::in_place_index<1>, "Failed to call Tavro Google token API: " + failure->cause);
    return std::variant<std::string, std::string>(std::in_place_index<1>, "Failed to read Tavro Google token response: " + failure->cause);
  }
  auto& a = std::get<TokenAnswer>(answer);
  if (!a.ok()) return std::variant<std::string, std::string>(std::in_place_index<1>, status_error(context, a.body));
  // Both alternatives are the same type, so the index is the only thing that tells success (0)
  // from error (1). It has to be named when the variant is built and tested by the caller.
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(a.body));
}

// Joins the encoded pairs in the given order: {"a", "1"} and {"b", "2"} give "a=1&b=2".
std::string form_body(const FormFields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    // The body is empty only before the first pair, since each pair adds at least its "=".
    if (!body.empty()) body += '&';
    body += percent_encode(name) + "=" + percent_encode(value);
  }
  return body;
}

// The last resort for both flows, so each failure ends the call with an AccountError. Google's
// endpoint takes form fields here, where the web service takes JSON.
std::string direct(const SignInSettings& s, const FormFields& fields, const std::string& context, std::ostream* log) {
  auto answer = post_token_request(s.google_token + "/token", "application/x-www-form-urlencoded", form_body(fields), s.ca_bundle);
  if (auto* failure = std::get_if<TokenCallFailure>(&answer)) {
    if (failure->stage == TokenCallFailure::Stage::Send) throw AccountError("Failed to call Google token endpoint: " + failure->cause);
    throw AccountError("Failed to read Google token response: " + failure->cause);
  }
  auto& a = std::get<TokenAnswer>(answer);
  if (!a.ok()) {
    auth_log(log) << "[Auth] Direct Google token call failed: " << a.status_text << " - " << quoted_body(a.body) << "\n";
    throw AccountError(status_error(context, a.body));
  }
  return std::move(a.body);
}

// A secret that is unset, empty or only white space counts as not configured, so a blank setting
// does not start a direct call that is bound to be refused. Otherwise the trimmed text is used.
std::optional<std::string> usable_secret(const std::optional<std::string>& secret) {
  if (!secret) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_space(*secret);
  if (trimmed.empty()) return std::nullopt;
  // Copied, because the trimmed view points into the caller's string.
  return std::string(trimmed);
}

// The first two are filled whenever read_token_answer returns; refresh_token stays empty if the
// answer has none.
struct TokenFields {
  std::string id_token;
  std::string access_token;
  std::optional<std::string> refresh_token;
};

// The caller supplies the error texts, so that sign-in and refresh can share the reader and still
// name their own step.
TokenFields read_token_answer(const std::string& body, const char* parse_prefix, const char* id_missing,
                              const char* access_missing) {
  json::Json parsed;
  try {
    parsed = json::parse(body);
  } catch (const json::ReadError& e) {
    throw AccountError(parse_prefix + without_quoted_values(e.what()));
  }
  TokenFields f;
  auto text_member = [&parsed](const char* name) -> std::optional<std::string> {
    // Valid JSON that is not an object, such as an array, is reported as a missing id_token and
    // not as a parse error.
    if (!parsed.is_object()) return std::nullopt;
    auto it = parsed.find(name);
    // A member of another type, null included, counts as absent. For the two required tokens that
    // is an error, for refresh_token it is not.
    if (it == parsed.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto id = text_member("id_token");
  // The ID token is checked first, so an answer lacking both tokens is reported with this text.
  if (!id) throw AccountError(id_missing);
  auto access = text_member("access_token");
  if (!access) throw AccountError(access_missing);
  f.id_token = std::move(*id);
  f.access_token = std::move(*access);
  f.refresh_token = text_member("refresh_token");
  return f;
}

}  // namespace

types::GoogleTokenSet google_sign_in(const SignInRun& run, const std::string& client_id,
                                     const std::optional<std::string>& client_secret) {
  BrowserCode browser = run_browser_sign_in(run, client_id, Provider::Google);
  // OAuth requires the exchange to repeat the redirect address of the authorize request. Both come
  // from the same settings, and both routes below send this one.
  const std::string redirect = run.settings.redirect_uri();
  Json body = Json::object();
  body["clientId"] = client_id;
  body["code"] = browser.code;
  body["redirectUri"] = redirect;
  body["codeVerifier"] = browser.code_verifier;
  auto server = via_server(run.settings, body, kExchangeContext);
  std::string answer;
  if (server.index() == 0) {
    answer = std::get<0>(std::move(server));
  } else {
    // Logged here because the error text of the first route appears in neither exception that can
    // follow.
    auth_log(run.log) << "[Auth] Server token exchange failed: " << std::get<1>(server) << "\n";
    auto secret = usable_secret(client_secret);
    if (!secret)
      throw AccountError(
          "Google token exchange failed: Server exchange unavailable and no local Google client secret fallback configured.");
    // Sends the same code and verifier as the first route, now with the secret and the grant type
    // that Google's endpoint expects.
    answer = direct(run.settings,
                    {{"code", browser.code},
                     {"client_id", client_id},
                     {"client_secret", *secret},
                     {"redirect_uri", redirect},
                     {"grant_type", "authorization_code"},
                     {"code_verifier", browser.code_verifier}},
                    kExchangeContext, run.log);
  }
  TokenFields f = read_token_answer(answer, "Failed to parse token response: ", "Missing id_token in Google response",
                                    "Missing access_token in Google response");
  // Tells only whether a refresh token came, not its value, and must run before the fields are
  // moved out below.
  auth_log(run.log) << "[Auth] Successfully obtained Google tokens (refresh_token present: "
               << (f.refresh_token ? "true" : "false") << ")\n";
  return types::GoogleTokenSet{std::move(f.id_token), std::move(f.access_token), std::move(f.refresh_token)};
}

types::GoogleRefreshedTokens google_refresh_token(const TokenCalls& calls, const std::string& client_id,
                                                  const std::string& refresh_token,
                                                  const std::optional<std::string>& client_secret) {
  // Without a refresh token neither route can work, so the user is sent back to sign-in before any
  // request is made.
  if (refresh_token.empty()) throw AccountError("No refresh token available. Please sign in again.");
  Json body = Json::object();
  body["clientId"] = client_id;
  body["refreshToken"] = refresh_token;
  // Same sequence as in sign-in, but neither a redirect address nor a verifier is sent: those
  // belong to the exchange of a code.
  auto server = via_server(calls.settings, body, kRefreshContext);
  std::string answer;
  if (server.index() == 0) {
    answer = std::get<0>(std::move(server));
  } else {
    auth_log(calls.log) << "[Auth] Server token refresh failed: " << std::get<1>(server) << "\n";
    auto secret = usable_secret(client_secret);
    if (!secret)
      throw AccountError(
          "Google token refresh failed: Server refresh unavailable and no local Google client secret fallback configured.");
    answer = direct(calls.settings,
                    {{"client_id", client_id},
                     {"client_secret", *secret},
                     {"refresh_token", refresh_token},
                     {"grant_type", "refresh_token"}},
                    kRefreshContext, calls.log);
  }
  TokenFields f = read_token_answer(answer, "Failed to parse refresh response: ", "Missing id_token in refresh response",
                                    "Missing access_token in refresh response");
  auth_log(calls.log) << "[Auth] Successfully refreshed Google tokens\n";
  // A refresh token in the answer is not passed on; the result carries just the two new tokens.
  return types::GoogleRefreshedTokens{std::move(f.id_token), std::move(f.access_token)};
}

}  // namespace tavro::accounts

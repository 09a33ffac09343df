/*
 * Obtains an authorization code through the user's browser and returns it with the PKCE verifier
 * that belongs to it. Each step feeds the next, so their order is fixed: the listener's port goes
 * into the state, the state and the challenge go into the address, and the same state goes to the
 * callback wait. The verifier itself is not part of the address; the caller sends it later, when
 * it redeems the code.
 */
#include "core/accounts/browser_sign_in.h"
#include "base/text/hex.h"

#include "core/accounts/token_http.h"
#include "core/accounts/url_coding.h"
#include "core/accounts/account_error.h"
#include "platform/secure_random.h"
#include "platform/sha256.h"



namespace tavro::accounts {

namespace {


AuthLog out(const SignInRun& run) { return auth_log(run.log); }

}  // namespace

std::string make_sign_in_state(std::uint16_t port) {
  auto bytes = platform::random_bytes(16);
  // The masks here and in the next line set the version and variant bits of a version-4 UUID: a
  // byte AB becomes 4B here, and FF becomes BF there.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  return "port=" + std::to_string(port) + ";nonce=" + text::hex_lower(bytes.data(), bytes.size());
}

std::string pkce_challenge(const std::string& verifier) {
  platform::Sha256 sha;
  // The hash covers the verifier's base64url text, not the 32 random bytes behind it, since the
  // provider hashes the text it is sent.
  sha.add(verifier);
  const auto digest = sha.finish();
  return base64url(digest.data(), digest.size());
}

Pkce make_pkce() {
  const auto bytes = platform::random_bytes(32);
  Pkce p;
  p.verifier = base64url(bytes.data(), bytes.size());
  p.challenge = pkce_challenge(p.verifier);
  return p;
}

std::string authorize_url(const SignInSettings& s, Provider provider, const std::string& client_id, const std::string& state,
                          const std::string& code_challenge) {
  const std::string pkce = "&code_challenge=" + percent_encode(code_challenge) + "&code_challenge_method=S256";
  if (provider == Provider::GitHub)
    return s.github_oauth + "/login/oauth/authorize?client_id=" + percent_encode(client_id) +
           "&redirect_uri=" + percent_encode(s.redirect_uri()) + "&scope=" + percent_encode("read:user user:email") +
           "&state=" + percent_encode(state) + pkce;
  // Google gives a refresh token for offline access, and prompt=consent makes it do so again for a
  // user who has agreed before.
  return s.google_oauth + "/o/oauth2/v2/auth?client_id=" + percent_encode(client_id) +
         "&redirect_uri=" + percent_encode(s.redirect_uri()) + "&response_type=code&scope=" +
         percent_encode("openid email profile") + "&access_type=offline&prompt=consent&state=" + percent_encode(state) +
         pkce;
}

std::string loggable_url(const std::string& url) {
  const auto q = url.find('?');
  if (q == std::string::npos) return url;
  std::string result = url.substr(0, q + 1);
  std::string_view query = std::string_view(url).substr(q + 1);
  bool first = true;
  while (true) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (!first) result += '&';
    first = false;
    if (pair.rfind("state=", 0) == 0 || pair.rfind("code_challenge=", 0) == 0)
      result += std::string(pair.substr(0, pair.find('=') + 1)) + "[withheld]";
    else
      result += pair;
    // The last pair must leave the loop here: npos + 1 wraps to 0, so remove_prefix would drop
    // nothing and the same pair would repeat without end.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return result;
}

BrowserCode run_browser_sign_in(const SignInRun& run, const std::string& client_id, Provider provider) {
  const bool github = provider == Provider::GitHub;
  if (client_id.empty())
    throw AccountError(github ? "GitHub Client ID not configured. Please set VITE_GITHUB_CLIENT_ID in .env"
                              : "Google Client ID not configured. Please set VITE_GOOGLE_CLIENT_ID in .env");
  // Bound before the address is made, because the state carries the port in use, and before the
  // browser opens, so that a quick callback finds a listener.
  OAuthListener listener = bind_oauth_listener(run.settings.first_callback_port);
  const std::string state = make_sign_in_state(listener.port);
  Pkce pkce = make_pkce();
  const std::string url = authorize_url(run.settings, provider, client_id, state, pkce.challenge);
  if (github) {
    out(run) << "[Auth] Opening browser for GitHub OAuth...\n";
  } else {
    out(run) << "[Auth] Opening browser for Google OAuth...\n";
    out(run) << "[Auth] Redirect URI: " << run.settings.redirect_uri() << "\n";
    out(run) << "[Auth] Auth URL: " << loggable_url(url) << "\n";
  }
  // An unset opener is treated like one that failed, so both cases reach the same fallback to
  // show_address.
  std::optional<std::string> failed =
      run.open_browser ? run.open_browser(url) : std::optional<std::string>("no URL opener");
  if (failed && !run.show_address) throw AccountError("Failed to open browser: " + *failed);  // the listener closes with this frame
  if (failed) {
    out(run) << "[Auth] Failed to open browser: " << *failed << "; waiting for the sign-in at the shown address\n";
    run.show_address(url, *failed);
  }
  BrowserCode result;
  result.code = wait_for_oauth_callback(std::move(listener), state, run.wait);
  result.code_verifier = std::move(pkce.verifier);
  out(run) << (github ? "[Auth] Received GitHub authorization code. Exchanging for JWT...\n"
                      : "[Auth] Received authorization code. Exchanging for tokens...\n");
  return result;
}

}  // namespace tavro::accounts

// The browser part of a sign-in, shared by GitHub and Google: check the client identifier, bind
// the loopback listener, make the state ("port=<p>;nonce=<32 hex>") and a PKCE verifier with its
// S256 challenge, open the provider's authorize address in the default browser and wait for the
// callback. Nothing secret (state, verifier, code) is written out.
#pragma once

#include "core/accounts/account_error.h"
#include "core/accounts/oauth_listener.h"
#include "core/accounts/sign_in_settings.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace tavro::accounts {

enum class Provider { GitHub, Google };

struct SignInRun {
  SignInSettings settings;
  // Opens an address with the system's default handler; an error text on failure.
  std::function<std::optional<std::string>(const std::string& url)> open_browser;
  // Where no browser can be opened: shows the user the authorize address (and the opener's cause)
  // to open by hand, and the sign-in keeps waiting for the callback. Without it the sign-in fails.
  std::function<void(const std::string& url, const std::string& cause)> show_address;
  CallbackWait wait;
  // Where the "[Auth] ..." lines go (standard error in the application).
  std::ostream* log = nullptr;
};

struct BrowserCode {
  std::string code;
  std::string code_verifier;
};

// Throws AccountError with the provider's not-configured text, the listener's texts or,
// when the browser cannot be opened and there is no `show_address`, "Failed to open browser: ...".
BrowserCode run_browser_sign_in(const SignInRun& run, const std::string& client_id, Provider provider);

// "port=<port>;nonce=<32 lower-case hex of a random version-4 UUID>".
std::string make_sign_in_state(std::uint16_t port);

// A verifier of 43 characters (32 random bytes, base64url) and its S256 challenge.
struct Pkce {
  std::string verifier;
  std::string challenge;
};
Pkce make_pkce();
std::string pkce_challenge(const std::string& verifier);

// The authorize address for the provider.
std::string authorize_url(const SignInSettings& settings, Provider provider, const std::string& client_id,
                          const std::string& state, const std::string& code_challenge);

// `url` with the value of its "state" and "code_challenge" query members withheld, for log lines.
std::string loggable_url(const std::string& url);

}  // namespace tavro::accounts

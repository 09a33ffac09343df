// The sign-in and refresh commands' bodies. GitHub trades the code (with the PKCE verifier) for
// the maker's session credential; Google trades it through the maker's service, or directly with
// Google when the caller gives a client secret. Each throws AccountError with the failure
// text; none keeps anything, and no token, code, state or secret reaches a log line or a text.
#pragma once

#include "core/accounts/account_error.h"
#include "core/accounts/browser_sign_in.h"
#include "types/github_sign_in.h"

#include <optional>
#include <ostream>
#include <string>

namespace tavro::accounts {

struct TokenCalls {
  SignInSettings settings;
  std::ostream* log = nullptr;  // standard error when absent
};

types::GitHubCredential github_sign_in(const SignInRun& run, const std::string& client_id);
types::GitHubCredential github_refresh_jwt(const TokenCalls& calls, const std::string& access_token,
                                           const std::string& current_jwt);

types::GoogleTokenSet google_sign_in(const SignInRun& run, const std::string& client_id,
                                     const std::optional<std::string>& client_secret);
types::GoogleRefreshedTokens google_refresh_token(const TokenCalls& calls, const std::string& client_id,
                                                  const std::string& refresh_token,
                                                  const std::optional<std::string>& client_secret);

// A record reader's message with the values it quotes withheld ("invalid type: string, expected
// struct GitHubUser at line 1 column 40").
std::string without_quoted_values(const std::string& reader_message);

}  // namespace tavro::accounts

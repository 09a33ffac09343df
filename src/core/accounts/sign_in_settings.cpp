/*
 * Starts from the member defaults and replaces those for which the environment gives a value.
 */
#include "core/accounts/sign_in_settings.h"

#include "base/env_overrides.h"

namespace tavro::accounts {

SignInSettings SignInSettings::from_environment() {
  SignInSettings s;
  // Slashes are stripped from defaults and replacements alike, because paths are appended with
  // their own leading slash, as redirect_uri does.
  auto over = [](base::EnvVar var, std::string& value) {
    if (auto text = base::env_text(var)) value = *text;
    while (!value.empty() && value.back() == '/') value.pop_back();
  };
  over(base::EnvVar::WebServiceUrl, s.web_service);
  over(base::EnvVar::GithubOauthUrl, s.github_oauth);
  over(base::EnvVar::GoogleOauthUrl, s.google_oauth);
  over(base::EnvVar::GoogleTokenUrl, s.google_token);
  if (auto port = base::env_port(base::EnvVar::OauthFirstPort)) s.first_callback_port = *port;
  s.ca_bundle = base::env_text(base::EnvVar::CaBundle);
  return s;
}

}  // namespace tavro::accounts

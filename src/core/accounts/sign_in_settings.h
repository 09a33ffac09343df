// Where the sign-ins go: the maker's web service (callback page and token paths), GitHub's and
// Google's authorize endpoints and Google's token endpoint, each an https base address that a
// "TAVRO_*" setting may replace, and the first of the five loopback callback ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavro::accounts {

struct SignInSettings {
  std::string web_service = "https://tavro.app";
  std::string github_oauth = "https://github.com";
  std::string google_oauth = "https://accounts.google.com";
  std::string google_token = "https://oauth2.googleapis.com";
  std::uint16_t first_callback_port = 8080;
  // A PEM file of certificate authorities to trust instead of the system's (tests).
  std::optional<std::string> ca_bundle;

  // The defaults with TAVRO_WEB_SERVICE_URL, TAVRO_GITHUB_OAUTH_URL, TAVRO_GOOGLE_OAUTH_URL,
  // TAVRO_GOOGLE_TOKEN_URL, TAVRO_OAUTH_FIRST_PORT and TAVRO_CA_BUNDLE applied; trailing "/" removed.
  static SignInSettings from_environment();

  std::string redirect_uri() const { return web_service + "/auth/callback"; }
};

}  // namespace tavro::accounts

/*
 * Lays environment overrides over the default hub settings.
 */
#include "core/hub/hub_service.h"

#include "base/env_overrides.h"

namespace tavro::hub {

HubSettings HubSettings::from_environment() {
  HubSettings s;
  // Trailing slashes go from defaults and overrides alike, because callers append paths that begin
  // with "/".
  auto over = [](base::EnvVar var, std::string& value) {
    if (auto text = base::env_text(var)) value = *text;
    while (!value.empty() && value.back() == '/') value.pop_back();
  };
  over(base::EnvVar::GithubApiUrl, s.github_api);
  over(base::EnvVar::HuggingfaceUrl, s.huggingface);
  s.ca_bundle = base::env_text(base::EnvVar::CaBundle);
  return s;
}

}  // namespace tavro::hub

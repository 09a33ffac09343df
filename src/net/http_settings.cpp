/*
 * Takes the certificate bundle from the environment and keeps the other defaults.
 */
#include "net/http_settings.h"

#include "base/env_overrides.h"

namespace tavro::net {

HttpSettings HttpSettings::from_environment() {
  HttpSettings s;
  s.ca_bundle = base::env_text(base::EnvVar::CaBundle);
  return s;
}

}  // namespace tavro::net

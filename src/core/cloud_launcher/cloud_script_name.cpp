#include "core/cloud_launcher/cloud_script_name.h"

#include "base/text/utf8.h"
#include "core/cloud_launcher/launch_error.h"

#include <algorithm>

namespace tavro::cloud_launcher {

namespace {

// Lower-case by code point. Every allowed name is ASCII, so only the upper-case letters whose
// lower-case form is ASCII matter: A to Z, and the Kelvin sign (U+212A), which lowers to "k".
std::string lower_case(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto c = text::next_code_point(text, pos);
    if (!c) {
      out += text[start];
      pos = start + 1;
      continue;
    }
    if (*c >= U'A' && *c <= U'Z') out += static_cast<char>(*c - U'A' + U'a');
    else if (*c == U'\u212A') out += 'k';
    else out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace

std::string validate_cloud_script_name(std::string_view given) {
  const std::string name = lower_case(text::trim_unicode_space(given));
  if (name.empty()) throw CloudLaunchError("script_name is required");
  if (name.find_first_of("/\\") != std::string::npos) throw CloudLaunchError("script_name must not contain path separators");
  if (std::find(kCloudScripts.begin(), kCloudScripts.end(), name) == kCloudScripts.end())
    throw CloudLaunchError("script_name is not allowlisted: " + std::string(given));
  return name;
}

}  // namespace tavro::cloud_launcher

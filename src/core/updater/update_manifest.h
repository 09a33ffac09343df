// The update service's answer: no content when nothing newer is published, else a JSON record of
// the newest version, either for this platform directly ({version, url, signature, notes,
// pub_date}) or with one entry per platform under "platforms".
#pragma once

#include "base/json/json_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavro::updater {

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string url;
  std::string signature;
  std::string notes;
  std::string date;
  nlohmann::json raw;
};

// The platform key of this build in a per-platform answer.
inline constexpr const char* kUpdateTarget = "linux-x86_64";

// Reads an answer body. Nothing when its version is not newer than `current_version`; throws
// UpdateError("Invalid update answer: ...") for a record without a version, an https URL or a
// signature for this platform.
std::optional<UpdateOffer> read_update_answer(std::string_view body, const std::string& current_version,
                                              const std::string& target = kUpdateTarget);

// Compares dotted versions ("1.2.10" > "1.2.9"; a leading "v" and a "-pre" suffix count: a release
// is newer than its pre-release). Negative, zero or positive like strcmp; throws UpdateError for a
// text that is not a version.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace tavro::updater

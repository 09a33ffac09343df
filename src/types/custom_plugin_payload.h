// The payload a custom plug-in job carries from the effect job to the custom plug-in engine
// adapter: the job's parameter values and the plug-in's repository policy.
#pragma once

#include "json/record_reader.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

struct CustomPluginPayload {
  std::map<std::string, json::Json> params;         // parameter values by parameter id
  std::optional<std::string> repo_root_override;    // the job's own repository folder
  std::optional<bool> allow_user_repo_override;     // unset: the plug-in declares no policy
  std::vector<std::string> allowed_override_roots;
  std::vector<std::string> required_checkpoints;
  bool operator==(const CustomPluginPayload&) const = default;
};

// Throws json::ReadError. Keys the record does not know ("plugin_kind") are passed over.
CustomPluginPayload parse_custom_plugin_payload(std::string_view text);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::CustomPluginPayload> {
  static const RecordSpec<types::CustomPluginPayload>& spec();
};

}  // namespace tavro::json

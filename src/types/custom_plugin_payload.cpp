/*
 * Reads a custom plug-in payload from JSON text: the generic reader looks up the record's spec,
 * which leads it to the table of keys and the members they fill.
 */
#include "types/custom_plugin_payload.h"

namespace tavro::types {

namespace {

using Payload = CustomPluginPayload;
// No key is required, so {} is a valid payload. An unset allow_user_repo_override stays distinct
// from false, which a plain bool could not show.
constexpr json::Field<Payload> kPayloadFields[] = {
    json::defaulted<&Payload::params>("params"),
    json::optional<&Payload::repo_root_override>("repo_root_override"),
    json::optional<&Payload::allow_user_repo_override>("allow_user_repo_override"),
    json::defaulted<&Payload::allowed_override_roots>("allowed_override_roots"),
    json::defaulted<&Payload::required_checkpoints>("required_checkpoints"),
};

}  // namespace

CustomPluginPayload parse_custom_plugin_payload(std::string_view text) { return json::read_from_text<CustomPluginPayload>(text); }

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::CustomPluginPayload>& RecordTraits<types::CustomPluginPayload>::spec() {
  static const RecordSpec<types::CustomPluginPayload> spec{"CustomPluginPayload", types::kPayloadFields};
  return spec;
}

}  // namespace tavro::json

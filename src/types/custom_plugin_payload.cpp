#include "types/custom_plugin_payload.h"

namespace tavro::types {

namespace {

using P = CustomPluginPayload;
constexpr json::Field<P> kPayloadFields[] = {
    json::defaulted<&P::params>("params"),
    json::optional<&P::repo_root_override>("repo_root_override"),
    json::optional<&P::allow_user_repo_override>("allow_user_repo_override"),
    json::defaulted<&P::allowed_override_roots>("allowed_override_roots"),
    json::defaulted<&P::required_checkpoints>("required_checkpoints"),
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

/*
 * Reads and writes the `repo` part of a manifest, with one key table serving both the full and the
 * runner's record type. The writer lists the same five keys by hand, in the table's order, so the
 * two must be changed together.
 */
#include "types/plugin_repo_config.h"

namespace tavro::types {

namespace {

// No key is required: {} reads as two unset texts, two empty lists and an override flag of false.
template <typename R>
constexpr json::Field<R> kRepoConfigFields[] = {
    json::optional<&R::repo_root>("repo_root"),
    json::optional<&R::entry_module>("entry_module"),
    json::defaulted<&R::required_checkpoints>("required_checkpoints"),
    json::defaulted<&R::allow_user_override>("allow_user_override"),
    json::defaulted<&R::allowed_override_roots>("allowed_override_roots"),
};

}  // namespace

PluginRepoConfig parse_plugin_repo_config(std::string_view text) { return json::read_from_text<PluginRepoConfig>(text); }

RuntimePluginRepoConfig parse_runtime_plugin_repo_config(std::string_view text) {
  return json::read_from_text<RuntimePluginRepoConfig>(text);
}

OrderedJson write_plugin_repo_config(const PluginRepoConfig& c) {
  OrderedJson j = OrderedJson::object();
  // Only an unset text becomes null; one that is set but empty is written as "".
  j["repo_root"] = or_null(c.repo_root);
  j["entry_module"] = or_null(c.entry_module);
  j["required_checkpoints"] = text_list(c.required_checkpoints);
  j["allow_user_override"] = c.allow_user_override;
  j["allowed_override_roots"] = text_list(c.allowed_override_roots);
  return j;
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::PluginRepoConfig>& RecordTraits<types::PluginRepoConfig>::spec() {
  static const RecordSpec<types::PluginRepoConfig> spec{"PluginRepoConfig", types::kRepoConfigFields<types::PluginRepoConfig>};
  return spec;
}

const RecordSpec<types::RuntimePluginRepoConfig>& RecordTraits<types::RuntimePluginRepoConfig>::spec() {
  // The type name given here is what tells this record's read errors from those of the full
  // manifest.
  static const RecordSpec<types::RuntimePluginRepoConfig> spec{"RuntimePluginRepoConfig",
                                                                types::kRepoConfigFields<types::RuntimePluginRepoConfig>};
  return spec;
}

}  // namespace tavro::json

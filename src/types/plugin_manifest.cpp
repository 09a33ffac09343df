/*
 * Reads manifest JSON text into the full or the runner's record and writes the full one back as
 * JSON. Each parse function hands the text to json::read_from_text for its target type, whose
 * RecordTraits spec pairs a type name with one of the key tables below. Writing does not use those
 * tables: the write functions spell out their keys, so a new key in the full manifest needs both a
 * table row and a line in the writer.
 */
#include "types/plugin_manifest.h"

namespace tavro::types {

namespace {

// The two parameter types share a template but are distinct, so their member pointers differ and
// the table is instantiated once for each. A parameter without `id`, `type` or `label` fails the
// read.
template <typename P>
constexpr json::Field<P> kParameterFields[] = {
    json::required<&P::id>("id"),
    json::required<&P::type>("type"),
    json::required<&P::label>("label"),
    json::optional<&P::min>("min"),
    json::optional<&P::max>("max"),
    json::optional<&P::default_value>("default"),
    json::optional<&P::options>("options"),
    json::defaulted<&P::required>("required"),
};

using Manifest = PluginManifest;
// Only `id` and `name` must be present. A missing defaulted key leaves the member's initial value,
// so {"id":"a","name":"b"} gives schema_version 2, kind "effect", empty lists and no repo.
constexpr json::Field<Manifest> kPluginManifestFields[] = {
    json::defaulted<&Manifest::schema_version>("schema_version"),
    json::required<&Manifest::id>("id"),
    json::required<&Manifest::name>("name"),
    json::defaulted<&Manifest::kind>("kind"),
    json::defaulted<&Manifest::version>("version"),
    json::defaulted<&Manifest::author>("author"),
    json::defaulted<&Manifest::description>("description"),
    json::defaulted<&Manifest::category>("category"),
    json::defaulted<&Manifest::inputs>("inputs"),
    json::defaulted<&Manifest::outputs>("outputs"),
    json::defaulted<&Manifest::parameters>("parameters"),
    json::defaulted<&Manifest::script>("script"),
    json::defaulted<&Manifest::entry_script>("entry_script"),
    json::defaulted<&Manifest::requirements>("requirements"),
    json::defaulted<&Manifest::backends>("backends"),
    json::optional<&Manifest::repo>("repo"),
};

using RM = RuntimePluginManifest;
// Row order decides which member an array element fills, and it differs from the full table: the
// fifth element is `version` there but `entry_script` here. Moving a row changes how array
// manifests are read.
constexpr json::Field<RM> kRuntimeManifestFields[] = {
    json::defaulted<&RM::schema_version>("schema_version"),
    json::required<&RM::id>("id"),
    json::required<&RM::name>("name"),
    json::defaulted<&RM::kind>("kind"),
    json::defaulted<&RM::entry_script>("entry_script"),
    json::defaulted<&RM::script>("script"),
    json::defaulted<&RM::backends>("backends"),
    json::defaulted<&RM::parameters>("parameters"),
    json::optional<&RM::repo>("repo"),
};

}  // namespace

PluginManifest parse_plugin_manifest(std::string_view text) { return json::read_from_text<PluginManifest>(text); }
RuntimePluginManifest parse_runtime_plugin_manifest(std::string_view text) {
  return json::read_from_text<RuntimePluginManifest>(text);
}
PluginParameter parse_plugin_parameter(std::string_view text) { return json::read_from_text<PluginParameter>(text); }
RuntimePluginParameter parse_runtime_plugin_parameter(std::string_view text) {
  return json::read_from_text<RuntimePluginParameter>(text);
}

OrderedJson write_plugin_parameter(const PluginParameter& p) {
  OrderedJson j = OrderedJson::object();
  j["id"] = p.id;
  j["type"] = p.type;
  j["label"] = p.label;
  // A bound read from the integer 1 is held as a double and written as 1.0. An unset bound becomes
  // null, as do NaN and the infinities.
  j["min"] = p.min ? f64_value(*p.min) : OrderedJson(nullptr);
  j["max"] = p.max ? f64_value(*p.max) : OrderedJson(nullptr);
  j["default"] = p.default_value ? generic_value(*p.default_value) : OrderedJson(nullptr);
  j["options"] = p.options ? text_list(*p.options) : OrderedJson(nullptr);
  j["required"] = p.required;
  return j;
}

// An ordered value keeps its keys as they were inserted, so the order of these assignments is the
// key order of the output.
OrderedJson write_plugin_manifest(const PluginManifest& m) {
  OrderedJson j = OrderedJson::object();
  j["schema_version"] = m.schema_version;
  j["id"] = m.id;
  j["name"] = m.name;
  j["kind"] = m.kind;
  j["version"] = m.version;
  j["author"] = m.author;
  j["description"] = m.description;
  j["category"] = m.category;
  j["inputs"] = generic_list(m.inputs);
  j["outputs"] = generic_list(m.outputs);
  j["parameters"] = list_of(m.parameters, write_plugin_parameter);
  j["script"] = m.script;
  j["entry_script"] = m.entry_script;
  j["requirements"] = text_list(m.requirements);
  j["backends"] = text_list(m.backends);
  j["repo"] = m.repo ? write_plugin_repo_config(*m.repo) : OrderedJson(nullptr);
  return j;
}

// Bytes that are not UTF-8 become U+FFFD in either style instead of making the call throw.
std::string plugin_manifest_text(const PluginManifest& manifest, TextStyle style) {
  OrderedJson j = write_plugin_manifest(manifest);
  return style == TextStyle::Compact ? compact_text(j) : pretty_text(j);
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::PluginParameter>& RecordTraits<types::PluginParameter>::spec() {
  // Built on the first call and shared by later ones; C++ makes this initialisation thread-safe.
  static const RecordSpec<types::PluginParameter> spec{"PluginParameter", types::kParameterFields<types::PluginParameter>};
  return spec;
}

const RecordSpec<types::RuntimePluginParameter>& RecordTraits<types::RuntimePluginParameter>::spec() {
  static const RecordSpec<types::RuntimePluginParameter> spec{"RuntimePluginParameter",
                                                               types::kParameterFields<types::RuntimePluginParameter>};
  return spec;
}

const RecordSpec<types::PluginManifest>& RecordTraits<types::PluginManifest>::spec() {
  static const RecordSpec<types::PluginManifest> spec{"PluginManifest", types::kPluginManifestFields};
  return spec;
}

const RecordSpec<types::RuntimePluginManifest>& RecordTraits<types::RuntimePluginManifest>::spec() {
  static const RecordSpec<types::RuntimePluginManifest> spec{"RuntimePluginManifest", types::kRuntimeManifestFields};
  return spec;
}

}  // namespace tavro::json

// A plug-in's manifest.json: the full manifest that the plug-in commands list, install and show,
// and the plug-in runner's narrower view of the same file. The readers check JSON types, the
// required keys and the range of schema_version; what the values mean is checked by their users.
#pragma once

#include "types/plugin_repo_config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

// One value a plug-in takes. `min` and `max` given as integers are held as floats.
template <typename View>
struct BasicPluginParameter {
  std::string id;
  std::string type;  // "int", "float", "bool", "enum", "string" are the known ones
  std::string label;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<json::Json> default_value;  // key "default"; null reads as none
  std::optional<std::vector<std::string>> options;
  bool required = false;
  bool operator==(const BasicPluginParameter&) const = default;
};

using PluginParameter = BasicPluginParameter<FullManifestView>;
using RuntimePluginParameter = BasicPluginParameter<RunnerManifestView>;

struct PluginManifest {
  std::uint32_t schema_version = 2;
  std::string id;
  std::string name;
  std::string kind = "effect";
  std::string version;
  std::string author;
  std::string description;
  std::string category;
  std::vector<json::Json> inputs;   // kept as read
  std::vector<json::Json> outputs;  // kept as read
  std::vector<PluginParameter> parameters;
  std::string script;        // used when entry_script is blank
  std::string entry_script;  // relative to the plug-in folder
  std::vector<std::string> requirements;
  std::vector<std::string> backends;
  std::optional<PluginRepoConfig> repo;
  bool operator==(const PluginManifest&) const = default;
};

// The runner's view: nine of the keys, in an order of its own (it matters for the array form).
struct RuntimePluginManifest {
  std::uint32_t schema_version = 2;
  std::string id;
  std::string name;
  std::string kind = "effect";
  std::string entry_script;
  std::string script;
  std::vector<std::string> backends;
  std::vector<RuntimePluginParameter> parameters;
  std::optional<RuntimePluginRepoConfig> repo;
  bool operator==(const RuntimePluginManifest&) const = default;
};

// Readers of JSON text; each throws json::ReadError and keeps nothing of a failed read.
PluginManifest parse_plugin_manifest(std::string_view text);
RuntimePluginManifest parse_runtime_plugin_manifest(std::string_view text);
PluginParameter parse_plugin_parameter(std::string_view text);
RuntimePluginParameter parse_runtime_plugin_parameter(std::string_view text);

// Every key, in declaration order; nones as null.
OrderedJson write_plugin_manifest(const PluginManifest& manifest);
OrderedJson write_plugin_parameter(const PluginParameter& parameter);

enum class TextStyle { Compact, Indented };
// Compact for command results, indented by two spaces for the command line's JSON output.
std::string plugin_manifest_text(const PluginManifest& manifest, TextStyle style);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::PluginParameter> {
  static const RecordSpec<types::PluginParameter>& spec();
};

template <>
struct RecordTraits<types::RuntimePluginParameter> {
  static const RecordSpec<types::RuntimePluginParameter>& spec();
};

template <>
struct RecordTraits<types::PluginManifest> {
  static const RecordSpec<types::PluginManifest>& spec();
};

template <>
struct RecordTraits<types::RuntimePluginManifest> {
  static const RecordSpec<types::RuntimePluginManifest>& spec();
};

}  // namespace tavro::json

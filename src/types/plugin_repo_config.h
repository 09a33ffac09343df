// A plug-in's repository policy: the `repo` member of its manifest. The full manifest and the
// plug-in runner's view read the same keys into two record types that differ only in the name
// their errors give.
#pragma once

#include "types/record_writer.h"

#include "json/record_reader.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

template <typename View>
struct BasicPluginRepoConfig {
  std::optional<std::string> repo_root;     // relative to the installed folder; blank: the folder itself
  std::optional<std::string> entry_module;
  std::vector<std::string> required_checkpoints;
  bool allow_user_override = false;
  std::vector<std::string> allowed_override_roots;
  bool operator==(const BasicPluginRepoConfig&) const = default;
};

struct FullManifestView;
struct RunnerManifestView;
using PluginRepoConfig = BasicPluginRepoConfig<FullManifestView>;
using RuntimePluginRepoConfig = BasicPluginRepoConfig<RunnerManifestView>;

PluginRepoConfig parse_plugin_repo_config(std::string_view text);
RuntimePluginRepoConfig parse_runtime_plugin_repo_config(std::string_view text);

// All five keys, in declaration order; unset texts as null.
OrderedJson write_plugin_repo_config(const PluginRepoConfig& config);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::PluginRepoConfig> {
  static const RecordSpec<types::PluginRepoConfig>& spec();
};

template <>
struct RecordTraits<types::RuntimePluginRepoConfig> {
  static const RecordSpec<types::RuntimePluginRepoConfig>& spec();
};

}  // namespace tavro::json

// Results that commands answer to the page: the status records of the runtime checks and the
// hub's dependency check, the installed-plug-in record, and the shared encoders that turn a
// command's result value into its reply. Written compactly by the command surface, keys in the
// order below, every key always present, an absent value as null.
#pragma once

#include "types/dependency_manifest.h"
#include "types/model_probe_records.h"
#include "types/plugin_manifest.h"
#include "types/record_writer.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavro::types {

// check_external_resources
struct ExternalStatus {
  std::string status;
  std::vector<std::string> details;
  std::optional<std::string> bundle_version;
};

// check_dependency_status
struct DependencyStatus {
  std::string status;
  std::vector<std::string> details;
  std::vector<std::string> installed_packages;
};

// check_hub_dependencies
struct HubDependencyCheckResult {
  std::vector<std::string> missing_plugins;
  std::vector<std::string> missing_models;
};

// list_plugins (a list of them), install_plugin (one)
struct InstalledPlugin {
  PluginManifest manifest;
  std::string path;
  bool installed = false;
};

OrderedJson write_external_status(const ExternalStatus& status);
OrderedJson write_dependency_status(const DependencyStatus& status);
OrderedJson write_hub_dependency_check_result(const HubDependencyCheckResult& result);
OrderedJson write_installed_plugin(const InstalledPlugin& plugin);

// A command's text result: a JSON string holding the text.
OrderedJson encode_text_result(const std::string& text);
OrderedJson encode_text_list_result(const std::vector<std::string>& texts);
OrderedJson encode_plugin_list_result(const std::vector<InstalledPlugin>& plugins);
OrderedJson encode_plugin_install_result(const InstalledPlugin& plugin);
OrderedJson encode_plugin_manifest_result(const PluginManifest& manifest);
// Dependency id -> its record, as get_installed_dependencies answers.
OrderedJson encode_installed_dependencies_result(const std::map<std::string, InstalledDependencyRecord>& dependencies);
// Relative path -> text content, as read_plugin_files answers.
OrderedJson encode_plugin_files_result(const std::map<std::string, std::string>& files);
OrderedJson encode_bundled_model_probe_list_result(const std::vector<OnnxScaleProbeResult>& results);

}  // namespace tavro::types

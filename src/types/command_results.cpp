/*
 * Turns finished command results into the JSON values sent as replies. The write_ functions build
 * one object per record, key by key; the encode_ functions fit a result to its reply: text as it
 * is, lists with a writer per element, maps as an object with a member per entry. No state is kept
 * between calls, so they can be called in any order.
 */
#include "types/command_results.h"

namespace tavro::types {

OrderedJson write_external_status(const ExternalStatus& s) {
  OrderedJson j = OrderedJson::object();
  // Keys come out in the order they are assigned, so moving one of these lines changes the reply's
  // text.
  j["status"] = s.status;
  j["details"] = text_list(s.details);
  j["bundle_version"] = or_null(s.bundle_version);
  return j;
}

OrderedJson write_dependency_status(const DependencyStatus& s) {
  OrderedJson j = OrderedJson::object();
  j["status"] = s.status;
  j["details"] = text_list(s.details);
  j["installedPackages"] = text_list(s.installed_packages);
  return j;
}

OrderedJson write_hub_dependency_check_result(const HubDependencyCheckResult& r) {
  OrderedJson j = OrderedJson::object();
  j["missingPlugins"] = text_list(r.missing_plugins);
  j["missingModels"] = text_list(r.missing_models);
  return j;
}

OrderedJson write_installed_plugin(const InstalledPlugin& p) {
  OrderedJson j = OrderedJson::object();
  j["manifest"] = write_plugin_manifest(p.manifest);
  j["path"] = p.path;
  j["installed"] = p.installed;
  return j;
}

OrderedJson encode_text_result(const std::string& text) { return OrderedJson(text); }

OrderedJson encode_text_list_result(const std::vector<std::string>& texts) { return text_list(texts); }

OrderedJson encode_plugin_list_result(const std::vector<InstalledPlugin>& plugins) { return list_of(plugins, write_installed_plugin); }

OrderedJson encode_plugin_install_result(const InstalledPlugin& plugin) { return write_installed_plugin(plugin); }

OrderedJson encode_plugin_manifest_result(const PluginManifest& manifest) { return write_plugin_manifest(manifest); }

OrderedJson encode_installed_dependencies_result(const std::map<std::string, InstalledDependencyRecord>& dependencies) {
  // Made an object at once, so that an empty map still answers {}.
  OrderedJson j = OrderedJson::object();
  for (const auto& [id, record] : dependencies) j[id] = write_installed_dependency_record(record);
  return j;
}

OrderedJson encode_plugin_files_result(const std::map<std::string, std::string>& files) {
  OrderedJson j = OrderedJson::object();
  // The whole path is one key: "lib/a.py" becomes a single member, not an object nested under
  // "lib". Members come out sorted by path, as std::map iterates.
  for (const auto& [path, content] : files) j[path] = content;
  return j;
}

OrderedJson encode_bundled_model_probe_list_result(const std::vector<OnnxScaleProbeResult>& results) {
  return list_of(results, write_onnx_scale_probe_result);
}

}  // namespace tavro::types

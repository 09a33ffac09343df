/*
 * Fills the catalog settings from the environment and writes catalog records as JSON. The writers
 * nest: the list writer calls the package writer for each package, which calls the dependency
 * writer for each dependency. Members appear in the order they are assigned.
 */
#include "core/package_registry/catalog_types.h"

#include "base/env_overrides.h"

namespace tavro::package_registry {

CatalogSettings CatalogSettings::from_environment() {
  CatalogSettings s;
  // Without an override the default already in the field stays.
  auto over = [](base::EnvVar var, std::string& value) {
    if (auto text = base::env_text(var)) value = *text;
  };
  // Trailing slashes are stripped because asset_download_url appends a path that begins with "/";
  // "host//" becomes "host".
  over(base::EnvVar::AssetHost, s.asset_host);
  while (!s.asset_host.empty() && s.asset_host.back() == '/') s.asset_host.pop_back();
  over(base::EnvVar::NvidiaIndexUrl, s.nvidia_index_url);
  over(base::EnvVar::PytorchCu124IndexUrl, s.pytorch_cu124_index_url);
  over(base::EnvVar::PytorchCpuIndexUrl, s.pytorch_cpu_index_url);
  over(base::EnvVar::VsspandrelArchiveUrl, s.vsspandrel_archive_url);
  return s;
}

std::string_view gpu_filter_name(GpuFilter filter) {
  switch (filter) {
    case GpuFilter::Any: return "any";
    case GpuFilter::Nvidia: return "nvidia";
    case GpuFilter::AppleSilicon: return "appleSilicon";
    case GpuFilter::NonNvidia: return "nonNvidia";
  }
  // Reached only by a value outside the enumerators.
  return "any";
}

OrderedJson write_dependency_def(const DependencyDef& d) {
  OrderedJson j = OrderedJson::object();
  j["id"] = d.id;
  j["displayName"] = d.display_name;
  j["packageName"] = d.package_name;
  j["version"] = d.version;
  j["dependencyType"] = std::string(types::dependency_type_name(d.dependency_type));
  j["sizeEstimate"] = d.size_estimate;
  j["downloadUrl"] = types::or_null(d.download_url);
  j["extraIndexUrl"] = types::or_null(d.extra_index_url);
  j["importName"] = types::or_null(d.import_name);
  j["autoUpdate"] = d.auto_update;
  j["checksumSha256"] = types::or_null(d.checksum_sha256);
  j["platform"] = types::or_null(d.platform);
  j["arch"] = types::or_null(d.arch);
  // An absent filter is written as null and GpuFilter::Any as "any", so readers can tell them
  // apart although dependency_applies accepts both on every machine.
  j["gpuFilter"] = d.gpu_filter ? OrderedJson(std::string(gpu_filter_name(*d.gpu_filter))) : OrderedJson(nullptr);
  j["targetSubdir"] = types::or_null(d.target_subdir);
  return j;
}

OrderedJson write_package_def(const DependencyPackageDef& p) {
  OrderedJson j = OrderedJson::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["description"] = p.description;
  j["required"] = p.required;
  j["recommended"] = p.recommended;
  j["disabled"] = p.disabled;
  j["disabledReason"] = types::or_null(p.disabled_reason);
  j["installed"] = p.installed;
  j["dependencies"] = types::list_of(p.dependencies, write_dependency_def);
  return j;
}

OrderedJson encode_runtime_package_list_result(const std::vector<DependencyPackageDef>& packages) {
  return types::list_of(packages, write_package_def);
}

}  // namespace tavro::package_registry

// The runtime package catalog's records: a package is what the user installs or removes as a unit,
// and each of its dependencies is one artifact (a runtime archive, a VapourSynth plug-in, a
// library, a model pack) or one Python package installed into the runtime's interpreter.
#pragma once

#include "types/dependency_manifest.h"
#include "types/record_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::package_registry {

using types::DependencyType;
using types::OrderedJson;

enum class GpuFilter : std::uint8_t { Any, Nvidia, AppleSilicon, NonNvidia };

struct DependencyDef {
  std::string id;
  std::string display_name;
  std::string package_name;
  std::string version;
  DependencyType dependency_type = DependencyType::PythonPackage;
  std::uint64_t size_estimate = 0;
  std::optional<std::string> download_url;  // template with placeholders
  std::optional<std::string> extra_index_url;
  std::optional<std::string> import_name;
  bool auto_update = false;
  std::optional<std::string> checksum_sha256;
  std::optional<std::string> platform;
  std::optional<std::string> arch;
  std::optional<GpuFilter> gpu_filter;
  std::optional<std::string> target_subdir;  // template with placeholders, "/" separated
  bool operator==(const DependencyDef&) const = default;
};

struct DependencyPackageDef {
  std::string id;
  std::string name;
  std::string description;
  bool required = false;
  bool recommended = false;
  bool disabled = false;
  std::optional<std::string> disabled_reason;
  bool installed = false;
  std::vector<DependencyDef> dependencies;  // install order
  bool operator==(const DependencyPackageDef&) const = default;
};

// The machine a catalog is narrowed to.
struct CatalogTarget {
  std::string platform = "windows";
  std::string arch = "x64";
  bool apple_silicon = false;
  bool nvidia = false;
};

// The addresses the catalog and the installers use; each is a setting with a default.
struct CatalogSettings {
  std::string asset_host = "https://tavro.app";  // the runtime asset service, no trailing "/"
  std::string nvidia_index_url = "https://pypi.nvidia.com";
  std::string pytorch_cu124_index_url = "https://download.pytorch.org/whl/cu124";
  std::string pytorch_cpu_index_url = "https://download.pytorch.org/whl/cpu";
  std::string vsspandrel_archive_url = "https://github.com/HolyWu/vs-spandrel/archive/refs/heads/master.tar.gz";
  // The server that serves the content of files kept in Git LFS, named in the refusal of a pointer.
  std::string lfs_media_host = "media.githubusercontent.com";

  // TAVRO_ASSET_HOST, TAVRO_NVIDIA_INDEX_URL, TAVRO_PYTORCH_CU124_INDEX_URL,
  // TAVRO_PYTORCH_CPU_INDEX_URL and TAVRO_VSSPANDREL_ARCHIVE_URL over the defaults.
  static CatalogSettings from_environment();
};

std::string_view gpu_filter_name(GpuFilter filter);

// JSON forms: every member present, in declaration order, an absent value as null.
OrderedJson write_dependency_def(const DependencyDef& dependency);
OrderedJson write_package_def(const DependencyPackageDef& package);
// The listing's answer: the packages in list order.
OrderedJson encode_runtime_package_list_result(const std::vector<DependencyPackageDef>& packages);

}  // namespace tavro::package_registry

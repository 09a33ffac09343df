/*
 * Turns one upstream repository entry into an optional package, or into nothing when its id is on
 * the skip list. The archive dependency comes first and the pinned Python packages follow in the
 * entry's order, all open to any GPU class. Nothing is fetched or checked here; the result is
 * plain data.
 */
#include "core/package_registry/upstream_packages.h"

#include "base/text/ascii.h"
#include "core/package_registry/runtime_catalog.h"

#include <array>

namespace tavro::package_registry {

namespace {

constexpr std::array<std::string_view, 4> kSkipped{"corridorkey", "tavro-vfi-next", "dain-ncnn-vulkan", "depth-anything-v2"};

}  // namespace

std::optional<DependencyPackageDef> upstream_repo_package(types::RuntimeCatalogUpstreamRepoEntry entry,
                                                          const CatalogSettings& settings) {
  for (std::string_view skipped : kSkipped)
    if (text::ascii_iequals(entry.repo_id, skipped)) return std::nullopt;
  const std::string& repo = entry.repo_id;
  DependencyPackageDef p;
  // The id keeps the spelling of `repo_id`, although the skip test above ignores ASCII case.
  p.id = "upstream-repo-" + repo;
  p.name = entry.label + " Upstream Repo";
  p.description = "Optional upstream repository bundle for " + entry.label +
                  (entry.required_python_dependencies.empty() ? "." : " with pinned Python runtime dependencies.");

  DependencyDef archive;
  archive.id = "upstream-repo-" + repo;
  archive.display_name = repo + " upstream repo";
  archive.package_name = archive.id;
  archive.version = "upstream-repos-v0.1.0";
  archive.dependency_type = DependencyType::Binary;
  archive.size_estimate = 157286400;
  // The tag repeats `version` above: change both together, or the record names another release
  // than the one it downloads.
  archive.download_url = asset_download_url(settings, "upstream-repos-v0.1.0", "upstream-repo-" + repo + ".tar.gz");
  archive.gpu_filter = GpuFilter::Any;
  archive.target_subdir = "models/upstream-repos/" + repo;
  p.dependencies.push_back(std::move(archive));

  for (auto& pin : entry.required_python_dependencies) {
    DependencyDef d;
    // The repository is part of the id, so two repositories pinning the same package get distinct
    // ids: "numpy" for "abc" gives "upstream-python-abc-numpy", while `package_name` stays
    // "numpy".
    d.id = "upstream-python-" + repo + "-" + pin.package_name;
    d.display_name = pin.package_name + " (" + repo + ")";
    d.package_name = pin.package_name;
    d.version = pin.version;
    // Without an import name of its own, a pin is taken to import under its package name.
    d.import_name = pin.import_name ? *pin.import_name : pin.package_name;
    d.extra_index_url = pin.extra_index_url;
    d.dependency_type = DependencyType::PythonPackage;
    d.size_estimate = 10485760;
    d.gpu_filter = GpuFilter::Any;
    p.dependencies.push_back(std::move(d));
  }
  return p;
}

}  // namespace tavro::package_registry

/*
 * Judges the packages recorded in the runtime folder against the catalog for this machine. Listing
 * and status both read the manifest, adopt a legacy bundle and filter the catalog, then compare
 * through installed_record_matches, which package_needs_install uses too, so their answers agree.
 * Only records are compared: files deleted from disk go unnoticed here. Nothing here takes the
 * operation lock or writes the manifest, though reading a damaged one moves it aside.
 */
#include "core/dependencies/package_state.h"

#include "core/dependencies/manifest_store.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace tavro::dependencies {

namespace fs = std::filesystem;

// Equal counts plus every catalog id found means both sides hold the same ids, as long as the
// catalog lists none twice. A record with a and b against a catalog with only a fails on 2 != 1,
// so a dropped dependency also calls for an install.
bool installed_record_matches(const DependencyPackageDef& package, const types::InstalledPackageRecord& record) {
  if (record.dependencies.size() != package.dependencies.size()) return false;
  for (const auto& d : package.dependencies) {
    auto it = record.dependencies.find(d.id);
    if (it == record.dependencies.end()) return false;
    const auto& r = it->second;
    if (r.package_name != d.package_name || r.version != d.version || r.dependency_type != d.dependency_type) return false;
  }
  return true;
}

bool package_needs_install(const types::DependencyManifest& manifest, const DependencyPackageDef& package) {
  auto it = manifest.packages.find(package.id);
  if (it == manifest.packages.end()) return true;
  return !installed_record_matches(package, it->second);
}

// The map holds copies and does not depend on the vector's lifetime; of two packages with one id,
// the later wins.
std::unordered_map<std::string, DependencyPackageDef> collect_package_id_set(const std::vector<DependencyPackageDef>& packages) {
  std::unordered_map<std::string, DependencyPackageDef> out;
  for (const auto& p : packages) out.insert_or_assign(p.id, p);
  return out;
}

void create_external_root(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw DependencyError("Failed to create external root: " + ec.message());
}

std::vector<DependencyPackageDef> list_runtime_packages(const DependencyEnvironment& env) {
  const fs::path root = env.external_root();
  create_external_root(root);
  auto packages = package_registry::filter_runtime_catalog(env.target(), env.catalog);
  auto manifest = read_dependency_manifest(root);
  adopt_legacy_bundle_record(root, manifest);
  for (auto& p : packages) {
    auto it = manifest.packages.find(p.id);
    // An outdated package reads as not installed here, just like an absent one; only
    // compute_dependency_status tells them apart.
    p.installed = it != manifest.packages.end() && installed_record_matches(p, it->second);
  }
  return packages;
}

namespace {

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ", ") + id;
  return out;
}

}  // namespace

types::DependencyStatus compute_dependency_status(const DependencyEnvironment& env) {
  const fs::path root = env.external_root();
  create_external_root(root);
  auto manifest = read_dependency_manifest(root);
  // Adoption records core-runtime, so a legacy runtime is not "missing"; if the catalog lists that
  // package with other dependencies, it shows up as outdated.
  adopt_legacy_bundle_record(root, manifest);
  auto packages = package_registry::filter_runtime_catalog(env.target(), env.catalog);
  auto by_id = collect_package_id_set(packages);

  // Sorted, so that the lines read the same from one call to the next.
  std::set<std::string> required, installed;
  for (const auto& p : packages)
    if (p.required) required.insert(p.id);
  for (const auto& [id, _] : manifest.packages) installed.insert(id);
  std::vector<std::string> missing_required, outdated, outdated_required;
  for (const auto& id : required)
    if (!installed.count(id)) missing_required.push_back(id);
  for (const auto& id : installed) {
    auto it = by_id.find(id);
    // A recorded package that the catalog does not offer for this target is never outdated, but
    // still counts as installed.
    if (it != by_id.end() && !installed_record_matches(it->second, manifest.packages.at(id))) outdated.push_back(id);
  }
  for (const auto& id : outdated)
    if (required.count(id)) outdated_required.push_back(id);

  types::DependencyStatus s;
  // Only a manifest without packages is "missing"; with one optional package recorded, absent
  // required ones give "incomplete" instead.
  if (installed.empty()) {
    s.status = "missing";
    s.details = {"No dependency packages installed"};
    return s;
  }
  s.installed_packages.assign(installed.begin(), installed.end());
  if (!missing_required.empty()) {
    s.status = "incomplete";
    s.details.push_back("Missing required package(s): " + joined(missing_required));
    if (!outdated_required.empty()) s.details.push_back("Outdated required package(s): " + joined(outdated_required));
  } else if (!outdated_required.empty()) {
    s.status = "incomplete";
    s.details.push_back("Outdated required package(s): " + joined(outdated_required));
  } else if (outdated.empty()) {
    s.status = "ready";
  } else {
    // Only optional packages can be outdated at this point, since an outdated required one has
    // already led to "incomplete".
    s.status = "outdated";
    s.details.push_back("Installed package(s) need updates: " + joined(outdated));
  }
  return s;
}

std::map<std::string, types::InstalledDependencyRecord> get_installed_dependencies(const DependencyEnvironment& env) {
  const fs::path root = env.external_root();
  // No folder is created for this query: without one, the read answers the empty record and the
  // result is empty.
  auto manifest = read_dependency_manifest(root);
  adopt_legacy_bundle_record(root, manifest);
  std::map<std::string, types::InstalledDependencyRecord> out;
  // A dependency x recorded by packages a and b appears twice, as "a:x" and "b:x". Both halves of
  // the key come from the records' own id fields, not from the manifest's map keys.
  for (const auto& [_, pkg] : manifest.packages)
    for (const auto& [__, dep] : pkg.dependencies) out.insert_or_assign(pkg.id + ":" + dep.id, dep);
  return out;
}

}  // namespace tavro::dependencies

#include "core/dependencies/package_install.h"
#include "core/dependencies/dependency_log.h"
#include "core/dependencies/epoch_millis.h"

#include "base/runtime/log_facility.h"
#include "core/dependencies/artifact_installer.h"
#include "core/dependencies/manifest_store.h"
#include "core/dependencies/package_state.h"
#include "core/dependencies/python_installer.h"
#include "core/dependencies/staging_folder.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>

namespace tavro::dependencies {

using namespace detail;

namespace fs = std::filesystem;
using package_registry::DependencyDef;
using package_registry::DependencyPackageDef;
using types::DependencyType;
using types::InstalledDependencyRecord;

namespace {

bool same_form(const DependencyDef& d, const InstalledDependencyRecord& r) {
  return r.package_name == d.package_name && r.version == d.version && r.dependency_type == d.dependency_type;
}

bool downloadable(const DependencyDef& d) { return d.dependency_type != DependencyType::PythonPackage; }

bool recorded_paths_present(const InstalledDependencyRecord& r) {
  for (const auto& p : r.installed_paths) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(p, ec))) return false;
  }
  return true;
}

void remove_staged(const std::map<std::string, StagedDownload>& staged) {
  for (const auto& [_, s] : staged) {
    std::error_code ec;
    fs::remove(s.path, ec);
  }
}

DependencyInstallProgress event(const std::string& package, const std::string& dependency, const char* phase,
                                std::string message, std::uint64_t current, std::uint64_t total) {
  DependencyInstallProgress p;
  p.package_id = package;
  p.dependency_id = dependency;
  p.phase = phase;
  p.message = std::move(message);
  p.current = current;
  p.total = total;
  return p;
}

// Which of the package's dependencies are already installed in exactly the catalog's form, with
// their files present: those are kept as they are instead of being installed again, so that a
// change to one dependency does not replace the others (and what other packages put beside them).
std::set<std::string> unchanged_dependencies(const DependencyPackageDef& package, const types::InstalledPackageRecord* record) {
  std::set<std::string> kept;
  if (!record) return kept;
  for (const auto& d : package.dependencies) {
    auto r = record->dependencies.find(d.id);
    if (r != record->dependencies.end() && same_form(d, r->second) && recorded_paths_present(r->second)) kept.insert(d.id);
  }
  // A new interpreter comes without the packages installed into the old one.
  if (!kept.count("python-runtime"))
    for (const auto& d : package.dependencies)
      if (d.dependency_type == DependencyType::PythonPackage) kept.erase(d.id);
  return kept;
}

// After the runtime's Python was replaced, the Python packages other packages installed into it
// are gone: their entries leave the record, so those packages read as needing an install again.
void forget_python_packages_of_others(types::DependencyManifest& manifest, const std::string& except) {
  for (auto& [id, pkg] : manifest.packages) {
    if (id == except) continue;
    for (auto it = pkg.dependencies.begin(); it != pkg.dependencies.end();) {
      if (it->second.dependency_type == DependencyType::PythonPackage) {
        logger()->warn("Python runtime replaced: package '{}' needs its Python package '{}' installed again", id, it->first);
        it = pkg.dependencies.erase(it);
      } else {
        ++it;
      }
    }
  }
}

}  // namespace

void remove_stale_dependencies(const DependencyEnvironment& env, const fs::path& root, const PackageRecords& packages,
                               const DependencyPackageDef& package, const package_registry::CatalogTarget& target, SetAside* aside) {
  auto rec = packages.find(package.id);
  if (rec == packages.end()) return;
  for (const auto& entry : rec->second.dependencies) {
    const auto& [id, r] = entry;
    auto current = std::find_if(package.dependencies.begin(), package.dependencies.end(),
                                [&entry](const DependencyDef& d) { return d.id == entry.first; });
    if (current != package.dependencies.end() && same_form(*current, r)) continue;
    if (dependency_shared_with_other_package(packages, package.id, r.dependency_type, r.package_name)) continue;
    // The adopted legacy bundle names the whole runtime folder: dropping it is a record change only.
    if (id == kLegacyBundleDependency) continue;
    // A runtime folder that is installed again is replaced in place by its installer, which keeps
    // what other packages put inside it.
    if (current != package.dependencies.end() && current->dependency_type == r.dependency_type &&
        is_runtime_folder_dependency(id))
      continue;
    // Removal follows how the dependency was installed (its recorded kind), with the catalog's
    // definition only while that still has the same kind.
    DependencyDef definition = current != package.dependencies.end() && current->dependency_type == r.dependency_type
                                   ? *current
                                   : definition_from_record(r);
    uninstall_package_dependencies(env, root, definition, r.installed_paths, target, aside);
  }
}

void rollback_partial_install(const DependencyEnvironment& env, const fs::path& root, const DependencyPackageDef& package,
                              const std::map<std::string, InstalledDependencyRecord>& installed,
                              const package_registry::CatalogTarget& target) {
  // The rollback itself must run to its end even when the run was cancelled.
  DependencyEnvironment quiet = env;
  quiet.job = nullptr;
  for (auto it = package.dependencies.rbegin(); it != package.dependencies.rend(); ++it) {
    auto r = installed.find(it->id);
    if (r == installed.end()) continue;
    try {
      uninstall_package_dependencies(quiet, root, *it, r->second.installed_paths, target);
    } catch (const std::exception& e) {
      logger()->warn("Rollback partial install for package '{}', dependency '{}': {}", package.id, it->id, e.what());
    }
  }
}

void install_runtime_packages(const DependencyEnvironment& caller_env, DependencyOperationLock& lock,
                              const std::vector<std::string>& requested) {
  DependencyEnvironment env = caller_env;
  if (!env.uv_ready) env.uv_ready = new_uv_ready_memo();
  auto held = lock.acquire(env);
  const fs::path root = env.external_root();
  create_external_root(root);
  const StagingInUse staging(root);
  const package_registry::CatalogTarget target = env.target();
  const auto packages = package_registry::filter_runtime_catalog(target, env.catalog);
  const auto by_id = collect_package_id_set(packages);
  auto manifest = read_dependency_manifest(root);
  adopt_legacy_bundle_record(root, manifest);

  std::vector<std::string> ids = requested;
  for (const auto& p : packages)
    if (p.required && std::find(ids.begin(), ids.end(), p.id) == ids.end() && package_needs_install(manifest, p))
      ids.push_back(p.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  std::vector<DependencyPackageDef> to_install;
  for (const auto& id : ids) {
    auto it = by_id.find(id);
    if (it == by_id.end()) throw DependencyError("Unknown package id: " + id);
    if (it->second.disabled)
      throw DependencyError("Package '" + id + "' is disabled: " + it->second.disabled_reason.value_or("No reason provided"));
    if (package_needs_install(manifest, it->second)) to_install.push_back(it->second);
  }
  if (to_install.empty()) {
    env.send(event("all", "all", "complete", "Dependencies already up to date", 0, 0));
    return;
  }

  const std::uint64_t total = to_install.size();
  for (std::uint64_t index = 0; index < total; ++index) {
    const DependencyPackageDef& package = to_install[index];
    const std::uint64_t current = index + 1;
    env.check_cancelled();
    auto record_it = manifest.packages.find(package.id);
    const auto kept = unchanged_dependencies(package, record_it == manifest.packages.end() ? nullptr : &record_it->second);

    // Downloads first: a host that fails leaves the installed files exactly as they were.
    std::vector<DependencyDef> to_download;
    for (const auto& d : package.dependencies)
      if (downloadable(d) && !kept.count(d.id)) to_download.push_back(d);
    std::map<std::string, StagedDownload> staged;
    if (!to_download.empty()) staged = download_dependencies(env, root, DownloadBatch{package.id, current, total}, to_download, target);

    std::map<std::string, InstalledDependencyRecord> installed;  // this run's installs
    std::map<std::string, InstalledDependencyRecord> recorded;   // the package's new record
    bool python_replaced = false;
    // What the package replaces stays whole until the package is recorded.
    SetAside aside(root / "_dependency_tmp" / (".set-aside-" + sanitize_file_name(package.id)));
    aside.discard();
    try {
      env.check_cancelled();
      remove_stale_dependencies(env, root, manifest.packages, package, target, &aside);
      for (const auto& d : package.dependencies) {
        env.check_cancelled();
        if (kept.count(d.id)) {
          recorded.emplace(d.id, record_it->second.dependencies.at(d.id));
          continue;
        }
        env.send(event(package.id, d.id, "installing", "Installing " + d.display_name, current, total));
        std::vector<std::string> paths;
        if (d.dependency_type == DependencyType::PythonPackage) {
          paths = install_python_dependency(env, d);
        } else {
          auto s = staged.find(d.id);
          if (s == staged.end()) throw DependencyError("Internal error: missing staged download for dependency " + d.id);
          paths = install_dependency_artifact(env, root, ArtifactContext{package.id, current, total, &aside}, d, target, s->second);
          staged.erase(s);
        }
        InstalledDependencyRecord r{d.id, d.package_name, d.version, d.dependency_type, std::move(paths)};
        installed.emplace(d.id, r);
        recorded.emplace(d.id, std::move(r));
        if (d.id == "python-runtime") python_replaced = true;
      }
    } catch (...) {
      rollback_partial_install(env, root, package, installed, target);
      remove_staged(staged);
      // The earlier files go back; a dependency whose files could not come back leaves the record,
      // so that the record never names what is not there.
      const auto lost = aside.restore();
      if (record_it != manifest.packages.end() && !lost.empty()) {
        for (const auto& id : lost) record_it->second.dependencies.erase(id);
        try {
          write_dependency_manifest(root, manifest);
        } catch (const DependencyError& e) {
          logger()->warn("Failed to record the dependencies package '{}' lost: {}", package.id, e.what());
        }
      }
      throw;
    }

    types::InstalledPackageRecord record;
    record.id = package.id;
    record.installed_at_epoch_ms = now_ms();
    record.dependencies = std::move(recorded);
    manifest.packages.insert_or_assign(package.id, std::move(record));
    if (python_replaced) forget_python_packages_of_others(manifest, package.id);
    write_dependency_manifest(root, manifest);
    aside.discard();
  }
  env.send(event("all", "all", "complete", "Dependency installation complete", total, total));
}

}  // namespace tavro::dependencies

/*
 * Takes packages and single dependencies off the external runtime, guided by the paths and names
 * in the installed-dependency record. uninstall_runtime_packages drives a whole request under the
 * operation lock and hands each recorded, unshared dependency to uninstall_package_dependencies.
 * That one runs uv for Python packages; for the rest it checks each recorded path against the
 * runtime folder before remove_entry deletes it or moves it to a SetAside. The record is rewritten
 * as packages go.
 */
#include "core/dependencies/package_uninstall.h"
#include "base/text/ascii.h"
#include "core/dependencies/dependency_log.h"

#include "base/runtime/log_facility.h"
#include "base/text/utf8.h"
#include "core/dependencies/artifact_installer.h"
#include "core/dependencies/manifest_store.h"
#include "core/dependencies/package_state.h"
#include "core/dependencies/python_installer.h"

#include <algorithm>
#include <system_error>

namespace tavro::dependencies {

using namespace detail;

namespace fs = std::filesystem;

namespace {

std::string lower_slashed(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return text::ascii_lower(s);
}

// The path with every link of its parent folders resolved, the last component kept as it is.
fs::path resolved_parent(const fs::path& p) {
  // Only the parent is resolved, so that a link named by the record is judged by where it stands
  // and not by its target. An empty path reports failure.
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec).lexically_normal();
  if (ec) return {};
  fs::path parent = fs::weakly_canonical(absolute.parent_path(), ec);
  if (ec) return {};
  return parent / absolute.filename();
}

// True for a path strictly inside `root` once links in its parent folders are resolved: the
// record is a file anyone can edit, and it must never steer a deletion outside the runtime.
bool strictly_inside(const fs::path& root, const fs::path& p) {
  std::error_code ec;
  fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return false;
  fs::path candidate = resolved_parent(p);
  if (candidate.empty() || candidate.filename().empty() || candidate.filename() == "." || candidate.filename() == "..")
    return false;
  auto rel = candidate.lexically_relative(base);
  // With base /rt, the path /rt/a/b gives a/b and passes; /rt gives "." and /other/x gives
  // ../other/x, both refused.
  if (rel.empty() || rel == ".") return false;
  for (const auto& part : rel)
    if (part == "..") return false;
  return true;
}

void remove_entry(const fs::path& p, const package_registry::DependencyDef& d, SetAside* aside) {
  std::error_code ec;
  // The entry itself is examined, not a link's target: a dangling link still counts as present,
  // and a link to a folder goes as one entry.
  auto st = fs::symlink_status(p, ec);
  if (ec || !fs::exists(st)) return;
  // With `aside`, a failed move throws DependencyError and ends the uninstall; a plain deletion
  // drops its error in `e`.
  auto remove = [&](const fs::path& entry) {
    std::error_code e;
    if (aside) aside->hold(d.id, entry);
    else fs::remove_all(entry, e);
  };
  // The VapourSynth folder holds the plug-in and library folders of other packages: removing the
  // core takes everything else.
  if (d.id == "vapoursynth-core" && fs::is_directory(st)) {
    // Names are collected first, since removing entries while the iterator runs would leave
    // unspecified what it still visits.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(p, ec)) {
      auto name = entry.path().filename().string();
      if (name != "plugins" && name != "lib") entries.push_back(entry.path());
    }
    for (const auto& entry : entries) remove(entry);
    return;
  }
  // A failed deletion is passed over; the next path is handled.
  remove(p);
}

}  // namespace

bool dependency_shared_with_other_package(const PackageRecords& packages, const std::string& package_id,
                                          types::DependencyType type, const std::string& package_name) {
  for (const auto& [id, pkg] : packages) {
    if (id == package_id) continue;
    for (const auto& [_, dep] : pkg.dependencies)
      if (dep.dependency_type == type && dep.package_name == package_name) return true;
  }
  return false;
}

package_registry::DependencyDef definition_from_record(const types::InstalledDependencyRecord& r) {
  package_registry::DependencyDef d;
  d.id = r.id;
  d.display_name = r.package_name;
  d.package_name = r.package_name;
  d.import_name = r.package_name;
  d.version = r.version;
  d.dependency_type = r.dependency_type;
  return d;
}

void uninstall_package_dependencies(const DependencyEnvironment& env, const fs::path& root, const package_registry::DependencyDef& d,
                                    const std::vector<std::string>& paths, const package_registry::CatalogTarget& target,
                                    SetAside* aside) {
  if (d.dependency_type == types::DependencyType::PythonPackage) {
    if (d.id == "tensorrt") {
      // Two commands, so that a failure of the first does not keep the second from running. A
      // cancellation, told apart by its text, still ends the removal.
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"uninstall", "tensorrt", "tensorrt-cu12", "tensorrt-cu12-bindings", "tensorrt-cu12-libs"},
            std::vector<std::string>{"uninstall", "onnxconverter-common", "onnx-graphsurgeon", "nvidia-modelopt"}}) {
        try {
          run_uv_pip(env, args, d, false);
        } catch (const DependencyError& e) {
          if (std::string(e.what()) == kCancelledText) throw;
        }
      }
      if (aside) aside->removed_for_good(d.id);
      return;
    }
    // Noted before the command runs: an uninstall that fails partway may already have taken files,
    // and a SetAside cannot bring those back.
    if (aside) aside->removed_for_good(d.id);
    run_uv_pip(env, {"uninstall", d.package_name}, d, false);
    return;
  }
  for (const std::string& text : paths) {
    const fs::path p(text);
    std::error_code ec;
    // A lone recorded folder may be one that several packages fill, so deleting it would take
    // their files too. Folders below vapoursynth64/plugins match as well, while lib matches only
    // as the end of the path.
    if (paths.size() == 1 && fs::is_directory(p, ec)) {
      std::string slashed = lower_slashed(text::lossy_utf8(text));
      if (binary_targets_vs_plugins(d, target) || slashed.find("vapoursynth64/plugins") != std::string::npos ||
          slashed.ends_with("vapoursynth64/lib")) {
        logger()->warn(
            "Legacy manifest for dependency '{}': skipping removal of shared directory {}. Reinstall this package to refresh "
            "per-file install metadata.",
            d.id, text);
        continue;
      }
    }
    if (!strictly_inside(root, p)) {
      logger()->warn("Not removing {} for dependency '{}': it lies outside the external runtime folder", text, d.id);
      continue;
    }
    remove_entry(p, d, aside);
  }
}

void uninstall_runtime_packages(const DependencyEnvironment& caller_env, DependencyOperationLock& lock,
                                const std::vector<std::string>& ids) {
  DependencyEnvironment env = caller_env;
  // Set on a copy, so the caller's environment is untouched; the uv commands of this call then
  // share one readiness check while the interpreter stays the same.
  if (!env.uv_ready) env.uv_ready = new_uv_ready_memo();
  auto held = lock.acquire(env);
  const fs::path root = env.external_root();
  const package_registry::CatalogTarget target = env.target();
  auto by_id = collect_package_id_set(package_registry::filter_runtime_catalog(target, env.catalog));
  auto manifest = read_dependency_manifest(root);
  adopt_legacy_bundle_record(root, manifest);
  for (const auto& id : ids) {
    auto it = by_id.find(id);
    if (it == by_id.end()) throw DependencyError("Unknown package id: " + id);
    const auto& package = it->second;
    if (package.required) throw DependencyError("Cannot uninstall required package: " + id);
    auto rec = manifest.packages.find(id);
    // An id named twice ends here the second time, its entry being erased already.
    if (rec == manifest.packages.end()) continue;
    std::vector<std::string> removed;
    try {
      for (const auto& d : package.dependencies) {
        auto r = rec->second.dependencies.find(d.id);
        if (r == rec->second.dependencies.end()) continue;
        // If packages A and B both record numpy, removing A keeps it; once A's entry is erased,
        // removing B finds no other user and uninstalls it.
        if (dependency_shared_with_other_package(manifest.packages, id, d.dependency_type, d.package_name)) {
          logger()->info("Skipping uninstall for shared dependency '{}' while removing package '{}'", d.package_name, id);
          continue;
        }
        uninstall_package_dependencies(env, root, d, r->second.installed_paths, target);
        // Noted only after the removal returned: if the second of three fails, the first is
        // dropped from the record and the other two stay listed.
        removed.push_back(d.id);
      }
    } catch (const DependencyError&) {
      // The record keeps only what is still there.
      for (const auto& dep : removed) rec->second.dependencies.erase(dep);
      // A failed write is logged and not thrown, so the caller gets the error that stopped the
      // uninstall.
      try {
        write_dependency_manifest(root, manifest);
      } catch (const DependencyError& e) {
        logger()->warn("Dependency manifest could not be updated after a failed uninstall: {}", e.what());
      }
      throw;
    }
    manifest.packages.erase(rec);
    // Written after each package, so that a later failure cannot leave the record listing a
    // package whose files are already gone.
    write_dependency_manifest(root, manifest);
  }
  write_dependency_manifest(root, manifest);
}

}  // namespace tavro::dependencies

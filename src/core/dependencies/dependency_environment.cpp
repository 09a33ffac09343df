/*
 * Gathers what a dependency operation needs from the system and answers questions about it later.
 * from_system leaves emit, job and uv_ready empty, so until a caller sets them progress is dropped
 * and cancel checks pass. Nothing found by the GPU probe is stored: target runs it again on each
 * call.
 */
#include "core/dependencies/dependency_environment.h"

#include "base/env_overrides.h"
#include "core/python_runtime/runtime_roots.h"
#include "platform/gpu/gpu_probes.h"

namespace tavro::dependencies {

DependencyEnvironment DependencyEnvironment::from_system() {
  DependencyEnvironment env;
  env.folders = python_runtime::current_host_folders();
  env.catalog = package_registry::CatalogSettings::from_environment();
  env.pip = python_runtime::PipBootstrapSettings::from_environment();
  env.ca_bundle = base::env_text(base::EnvVar::CaBundle);
  env.package_index_url = base::env_text(base::EnvVar::PackageIndexUrl);
  env.detect_nvidia = [] { return gpu::detect_nvidia_gpu(); };
  return env;
}

std::filesystem::path DependencyEnvironment::external_root() const { return python_runtime::external_root_dir(folders); }

package_registry::CatalogTarget DependencyEnvironment::target() const {
  package_registry::CatalogTarget t;
  // An environment without a probe counts as having no NVIDIA GPU; calling an empty std::function
  // would throw.
  t.nvidia = detect_nvidia ? detect_nvidia() : false;
  return t;
}

void DependencyEnvironment::check_cancelled() const {
  if (cancelled()) throw DependencyError(kCancelledText);
}

void DependencyEnvironment::send(const DependencyInstallProgress& progress) const {
  if (!emit) return;
  try {
    emit(progress);
  } catch (...) {
    // a failed emit changes nothing in the operation
  }
}

}  // namespace tavro::dependencies

#include "core/dependencies/dependency_environment.h"

#include "base/env_overrides.h"
#include "core/python_runtime/runtime_roots.h"
#include "platform/gpu/gpu_probes.h"

namespace tavro::deps {

DependencyEnvironment DependencyEnvironment::from_system() {
  DependencyEnvironment env;
  env.folders = python::current_host_folders();
  env.catalog = catalog::CatalogSettings::from_environment();
  env.pip = python::PipBootstrapSettings::from_environment();
  env.ca_bundle = base::env_text(base::EnvVar::CaBundle);
  env.package_index_url = base::env_text(base::EnvVar::PackageIndexUrl);
  env.detect_nvidia = [] { return platform::detect_nvidia_gpu(); };
  return env;
}

std::filesystem::path DependencyEnvironment::external_root() const { return python::external_root_dir(folders); }

catalog::CatalogTarget DependencyEnvironment::target() const {
  catalog::CatalogTarget t;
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

}  // namespace tavro::deps

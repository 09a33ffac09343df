#include "core/external_bundle/external_runtime.h"

#include "base/env_overrides.h"
#include "base/runtime/log_facility.h"
#include "core/dependencies/package_install.h"
#include "core/dependencies/package_state.h"
#include "core/external_bundle/legacy_bundle.h"
#include "core/external_bundle/bundle_log.h"

namespace tavro::external_bundle {

using namespace detail;

namespace {

void send_done(const AppEventSink& emit) {
  if (!emit) return;
  try {
    emit(kExternalDownloadDoneEvent, nullptr);
  } catch (...) {
    // an event that cannot go out changes nothing in the install
  }
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "; ") + l;
  return out;
}

void legacy_install(const dependencies::DependencyEnvironment& env, dependencies::DependencyOperationLock& lock, const AppEventSink& emit,
                    const std::string& listing_failure) {
  logger()->warn("Dependency manager unavailable, falling back to legacy external bundle path: {}", listing_failure);
  if (!base::env_flag(base::EnvVar::LegacyBundleFallback))
    throw ExternalBundleError("Dependency manager path failed: " + listing_failure +
                              ". Legacy external-bundle fallback is disabled. Set "
                              "TAVRO_ENABLE_LEGACY_EXTERNAL_BUNDLE_FALLBACK=1 only for migration/debug scenarios.");
  const std::string url = legacy_bundle_manifest_url(env.catalog.asset_host);
  logger()->info("Fetching external bundle manifest from {}", url);
  // The bundle replaces the whole runtime folder: no dependency install or removal may run
  // meanwhile, nor a second bundle run in the same temporary folder.
  auto held = lock.acquire(env);
  BundleHttpClient client(env);
  types::BundleManifest manifest;
  try {
    manifest = fetch_bundle_manifest(client, url);
  } catch (const ExternalBundleError& e) {
    throw ExternalBundleError("Dependency manager path failed: " + listing_failure + ". Legacy external bundle fallback failed: " + e.what());
  }
  install_legacy_bundle(env, client, url, manifest, emit);
}

}  // namespace

void download_external_runtime(const dependencies::DependencyEnvironment& env, dependencies::DependencyOperationLock& lock, const AppEventSink& emit) {
  std::vector<dependencies::DependencyPackageDef> packages;
  try {
    packages = dependencies::list_runtime_packages(env);
  } catch (const std::exception& e) {
    try {
      legacy_install(env, lock, emit, e.what());
    } catch (const ExternalBundleError&) {
      throw;
    } catch (const std::exception& other) {
      throw ExternalBundleError(other.what());
    }
    return;
  }

  std::vector<std::string> ids;
  for (const auto& p : packages)
    if ((p.required || p.recommended) && !p.disabled && !p.installed) ids.push_back(p.id);
  try {
    if (!ids.empty()) {
      dependencies::install_runtime_packages(env, lock, ids);
    } else if (dependencies::compute_dependency_status(env).status == "incomplete") {
      // Nothing listed as missing, yet required packages are not current: the install brings
      // every required package that needs it.
      dependencies::install_runtime_packages(env, lock, {});
    }
    // Success means a runtime the status calls usable, never "done" over missing or outdated
    // required packages.
    const types::DependencyStatus after = dependencies::compute_dependency_status(env);
    if (after.status == "missing" || after.status == "incomplete")
      throw ExternalBundleError("Runtime is not ready after the install: " + joined(after.details));
  } catch (const ExternalBundleError&) {
    throw;
  } catch (const std::exception& e) {
    throw ExternalBundleError(e.what());
  }
  send_done(emit);
}

}  // namespace tavro::external_bundle

// The external runtime folder as a whole: whether it is ready, and bringing it into a usable
// state. The dependency manager answers both; only when it cannot even list its packages does
// the status fall back to the legacy bundle's folder layout, and the install to the legacy split
// bundle (and that only when TAVRO_ENABLE_LEGACY_EXTERNAL_BUNDLE_FALLBACK enables it).
//
// Both the window's commands ("check_external_resources", "download_external_resources") and the
// headless command line ("runtime check", "runtime install") call these two functions:
//
//   auto env = dependencies::DependencyEnvironment::from_system();
//   types::ExternalStatus s = external_bundle::check_external_resources(env);
//   external_bundle::download_external_runtime(env, lock, emit);   // throws external_bundle::ExternalBundleError
#pragma once

#include "core/dependencies/dependency_environment.h"
#include "core/dependencies/operation_lock.h"
#include "types/command_results.h"
#include "types/record_writer.h"
#include "base/named_error.h"

#include <functional>
#include <string>

namespace tavro::external_bundle {

// A failed runtime install; what() is the one text the caller reports, unchanged.
using ExternalBundleError = base::NamedError<struct ExternalBundleErrorTag>;

inline constexpr const char* kExternalDownloadProgressEvent = "external-download-progress";
inline constexpr const char* kExternalDownloadDoneEvent = "external-download-done";

// Events to the whole application (name, payload). May be empty; a throwing sink is ignored.
using AppEventSink = std::function<void(const std::string& name, const types::OrderedJson& payload)>;

// The readiness of the external runtime folder. Never fails: every file-system error counts as
// "absent". Takes no lock.
types::ExternalStatus check_external_resources(const dependencies::DependencyEnvironment& env);

// Installs what the runtime lacks: every required or recommended package that is not installed
// (a package whose record no longer matches the catalog counts as not installed), through the
// dependency manager under its operation lock. Succeeds only when the dependency manager then
// reports the required packages present and current; emits "external-download-done" (payload
// null) on success. Throws ExternalBundleError with the failure text.
void download_external_runtime(const dependencies::DependencyEnvironment& env, dependencies::DependencyOperationLock& lock,
                               const AppEventSink& emit);

}  // namespace tavro::external_bundle

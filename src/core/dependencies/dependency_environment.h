// What every dependency operation works with: where the external runtime folder is, the catalog
// and installer settings, the GPU probe, the progress sink and the operation's cancel token.
// The application builds one from the system; tests build their own.
#pragma once

#include "base/http_limits.h"
#include "net/http_settings.h"
#include "core/dependencies/install_progress.h"
#include "core/package_registry/runtime_catalog.h"
#include "core/python_runtime/host_folders.h"
#include "core/python_runtime/runtime_pip.h"
#include "platform/process/job_group.h"
#include "base/named_error.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavro::dependencies {

// A failed dependency operation; what() is the one text the caller reports.
using DependencyError = base::NamedError<struct DependencyErrorTag>;

inline constexpr const char* kCancelledText = "Dependency operation cancelled";

// The runtime an operation has found ready for uv (python_installer.cpp).
struct UvReadyMemo;

struct DependencyEnvironment {
  python_runtime::HostFolders folders;
  package_registry::CatalogSettings catalog;
  python_runtime::PipBootstrapSettings pip;
  // Certificate authorities (a PEM file) the downloads and the Python children trust instead of
  // the system's; unset in normal use.
  std::optional<std::string> ca_bundle;
  // The connect and stall limits of the downloads and the bundle service's requests.
  base::HttpLimits http_limits;
  // The package index the runtime's installers use instead of their default.
  std::optional<std::string> package_index_url;
  // Whether the machine has an NVIDIA GPU; asked anew by every operation.
  std::function<bool()> detect_nvidia;
  // Receives every "dep-install-progress" payload; may be empty.
  std::function<void(const DependencyInstallProgress&)> emit;
  // The operation's cancel token; every child it starts joins it. May be null.
  std::shared_ptr<process::JobGroup> job;
  // Set for one install: its packages share one check that pip and uv run in the runtime instead
  // of starting the interpreter twice more for each. Null: every uv command checks first.
  std::shared_ptr<UvReadyMemo> uv_ready;

  // Settings from the "TAVRO_*" variables, the system GPU probe, this process's folders.
  static DependencyEnvironment from_system();

  std::filesystem::path external_root() const;
  // {platform "windows", arch "x64", no Apple Silicon, NVIDIA = detect_nvidia()}.
  package_registry::CatalogTarget target() const;
  bool cancelled() const { return job && job->cancelled(); }
  // Throws DependencyError(kCancelledText) once the operation was cancelled.
  void check_cancelled() const;
  void send(const DependencyInstallProgress& progress) const;

  // The HTTP client's settings for the downloads and the bundle service's requests.
  net::HttpSettings http_settings() const {
    net::HttpSettings s;
    s.ca_bundle = ca_bundle;
    s.limits = http_limits;
    return s;
  }
};

}  // namespace tavro::dependencies

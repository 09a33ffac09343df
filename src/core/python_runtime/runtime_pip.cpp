/*
 * Makes sure the located runtime can import pip. ensure_runtime_pip finds the runtime, completes
 * its search-path file and tests the import; if pip is missing it tries ensurepip and then a
 * downloaded get-pip.py, whose SHA-256 must match the pinned one before the script runs. Success
 * is decided by importing pip again, not by an installer's exit code. A failed step surfaces as a
 * PythonRuntimeError that names it.
 */
#include "core/python_runtime/runtime_pip.h"
#include "platform/process/unique_fd.h"
#include "base/text/text_forms.h"
#include "base/env_overrides.h"

#include "core/python_runtime/pth_file.h"
#include "core/python_runtime/python_command.h"
#include "core/python_runtime/runtime_roots.h"
#include "base/runtime/log_facility.h"
#include "platform/process/process_error.h"
#include "platform/sha256.h"
#include "platform/process/run_to_completion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tavro::python_runtime {

namespace fs = std::filesystem;

namespace {

auto logger() { return runtime::log_target("app_lib::core::python_runtime"); }

std::string outputs_text(const process::ChildOutput& out) {
  return "stderr='" + std::string(text::trim_ascii_space(out.err)) + "' stdout='" + std::string(text::trim_ascii_space(out.out)) + "'";
}

// Translates only a ProcessError; a child that runs and fails comes back as a normal result, so
// callers must check its status.
process::ChildOutput run(process::ChildCommand command, const std::string& spawn_failure) {
  try {
    return process::run_to_completion(std::move(command));
  } catch (const process::ProcessError& e) {
    throw PythonRuntimeError(spawn_failure + e.what());
  }
}

}  // namespace

PipBootstrapSettings PipBootstrapSettings::from_environment() {
  PipBootstrapSettings s;
  if (auto url = base::env_text(base::EnvVar::GetPipUrl)) s.get_pip_url = *url;
  if (auto digest = base::env_text(base::EnvVar::GetPipSha256)) s.get_pip_sha256 = *digest;
  return s;
}

// A file that cannot be opened and a failed read both give an empty text. That cannot pass as a
// match below, where an empty pinned digest is refused first.
std::string file_sha256_hex(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const process::UniqueFd closer(fd);
  try {
    return platform::sha256_hex_of_fd(fd, 65536);
  } catch (const std::exception&) {
    return {};
  }
}

void bootstrap_pip_with_get_pip(const HostFolders& folders, const PythonRuntime& runtime,
                                const PipBootstrapSettings& settings) {
  if (settings.get_pip_url.rfind("https://", 0) != 0)
    throw PythonRuntimeError("get-pip bootstrap refused: the address must use https: " + settings.get_pip_url);
  if (settings.get_pip_sha256.empty())
    throw PythonRuntimeError("get-pip bootstrap refused: no SHA-256 is pinned for " + settings.get_pip_url +
                             " (set TAVRO_GET_PIP_SHA256)");
  const fs::path folder = external_root_dir(folders) / "_dependency_tmp";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw PythonRuntimeError("Failed to create pip bootstrap temp directory: " + ec.message());
  const fs::path script = folder / "get-pip.py";

  process::ChildCommand download = python_runtime_command(runtime.executable, runtime.home);
  // The address and the path travel as arguments, not as part of the source, so quotes or
  // backslashes in them cannot change the program.
  download.args({"-c", "import sys, urllib.request; urllib.request.urlretrieve(sys.argv[1], sys.argv[2])",
                 settings.get_pip_url, script.string()});
  process::ChildOutput fetched = run(std::move(download), "Failed to launch get-pip downloader: ");
  if (!fetched.status.success())
    throw PythonRuntimeError("Failed to download get-pip.py for bundled Python. " + outputs_text(fetched));
  const std::string digest = file_sha256_hex(script);
  // Must stay ahead of the install step, which runs the script. The digests are compared as text,
  // so the pinned one has to use the same letter case as sha256_hex_of_fd.
  if (digest != settings.get_pip_sha256) {
    fs::remove(script, ec);
    throw PythonRuntimeError("get-pip.py for bundled Python does not match its pinned SHA-256 (expected " +
                             settings.get_pip_sha256 + ", got " + (digest.empty() ? "nothing" : digest) + ")");
  }

  process::ChildCommand install = python_runtime_command(runtime.executable, runtime.home);
  install.args({script.string(), "--disable-pip-version-check", "--no-warn-script-location"});
  process::ChildOutput installed = run(std::move(install), "Failed to launch get-pip bootstrap script: ");
  if (!installed.status.success())
    throw PythonRuntimeError("get-pip bootstrap failed for bundled Python. " + outputs_text(installed));
  // The outcome is ignored: the install has succeeded by now, and a later download goes to the
  // same path.
  fs::remove(script, ec);
}

PythonRuntime ensure_runtime_pip(const HostFolders& folders, const PipBootstrapSettings& settings) {
  const PythonRuntime runtime = locate_python_runtime(folders);
  // Comes before the first import test: without the site-packages entry a pip installed there
  // would not be found and would be bootstrapped again.
  ensure_pth_site_packages(runtime.home);
  if (python_module_importable(runtime.executable, runtime.home, "pip")) return runtime;

  logger()->warn("Bundled Python is missing pip; attempting ensurepip bootstrap");
  process::ChildCommand ensurepip = python_runtime_command(runtime.executable, runtime.home);
  ensurepip.args({"-m", "ensurepip", "--upgrade"});
  process::ChildOutput out = run(std::move(ensurepip), "Failed to run ensurepip with bundled Python: ");
  if (!out.status.success()) {
    logger()->warn("ensurepip bootstrap failed for bundled Python; falling back to get-pip.py. " + outputs_text(out));
    bootstrap_pip_with_get_pip(folders, runtime, settings);
  }
  // Also catches an ensurepip that exits with 0 but leaves no importable pip. If ensurepip failed,
  // get-pip has already run once and this is its second attempt.
  if (!python_module_importable(runtime.executable, runtime.home, "pip"))
    bootstrap_pip_with_get_pip(folders, runtime, settings);
  if (python_module_importable(runtime.executable, runtime.home, "pip")) return runtime;
  throw PythonRuntimeError("Bundled Python pip bootstrap completed but pip is still unavailable");
}

}  // namespace tavro::python_runtime

/*
 * Runs uv's pip interface inside the runtime's own interpreter to install and remove Python
 * packages. install_python_dependency picks a plan by dependency id, and its steps go through
 * run_uv_pip, which first has ensure_uv_available find or bootstrap uv, then builds the child with
 * python_child and runs it. UvReadyMemo, shared through the environment, spares later commands the
 * repeated probing. A cancellation arrives as a DependencyError with a fixed text, so code that
 * tolerates a failed step must compare that text and rethrow.
 */
#include "core/dependencies/python_installer.h"
#include "base/text/ascii.h"
#include "base/text/text_forms.h"
#include "core/dependencies/dependency_log.h"

#include "base/runtime/log_facility.h"
#include "base/text/utf8.h"
#include "core/dependencies/tensorrt_staging.h"
#include "core/python_runtime/python_command.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

#include <sys/stat.h>

#include <charconv>
#include <mutex>
#include <optional>

namespace tavro::dependencies {

using namespace detail;

namespace {

process::ChildOutput run_child(const DependencyEnvironment& env, process::ChildCommand command) {
  // Checked on both sides: before, so that no child starts after a cancellation; after, so that a
  // child cut short by one is not judged by its exit status.
  env.check_cancelled();
  auto out = process::run_to_completion(std::move(command));
  env.check_cancelled();
  return out;
}

python_runtime::PythonRuntime runtime_with_pip(const DependencyEnvironment& env) {
  try {
    return python_runtime::ensure_runtime_pip(env.folders, env.pip);
  } catch (const python_runtime::PythonRuntimeError& e) {
    throw DependencyError(e.what());
  } catch (const process::ProcessError& e) {
    throw DependencyError(e.what());
  }
}

std::optional<std::uint32_t> read_u32(std::string_view piece) {
  // from_chars takes no plus sign. The whole piece must be digits that fit 32 bits: "12" gives 12,
  // while "", "12a", "-1" and "4294967296" give nothing.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return n;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> interpreter_version(const DependencyEnvironment& env) {
  // Best effort: a failed start, a bad exit status or odd output gives no version, and the caller
  // decides what that means. A cancellation is passed on.
  try {
    auto runtime = runtime_with_pip(env);
    auto command = python_child(env, runtime);
    command.args({"-c", "import sys; print(f'{sys.version_info.major}.{sys.version_info.minor}')"});
    auto out = run_child(env, std::move(command));
    if (!out.status.success()) return std::nullopt;
    std::string text = std::string(text::trim_ascii_space(text::lossy_utf8(out.out)));
    auto dot = text.find('.');
    if (dot == std::string::npos) return std::nullopt;
    // For "3.12" the major part is "3" and the rest "12"; a further dot would end the minor part,
    // so "3.12.1" gives 12 as well.
    auto rest = std::string_view(text).substr(dot + 1);
    auto major = read_u32(std::string_view(text).substr(0, dot));
    auto minor = read_u32(rest.substr(0, rest.find('.')));
    if (!major || !minor) return std::nullopt;
    return std::make_pair(*major, *minor);
  } catch (const DependencyError& e) {
    if (std::string(e.what()) == kCancelledText) throw;
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> install_tensorrt(const DependencyEnvironment& env, const package_registry::DependencyDef& d,
                                          const std::string& requirement) {
  // Clears earlier TensorRT packages first. A failure other than a cancellation is passed over,
  // and the forced reinstall below goes ahead.
  try {
    run_uv_pip(env, {"uninstall", "tensorrt", "tensorrt-cu12", "tensorrt-cu12-bindings", "tensorrt-cu12-libs"}, d, true);
  } catch (const DependencyError& e) {
    if (std::string(e.what()) == kCancelledText) throw;
  }
  auto result = run_uv_pip(env, {"install", "--upgrade", "--force-reinstall", "--no-cache-dir", requirement}, d, true);
  run_uv_pip(env, {"install", "--upgrade", "--no-cache-dir", "onnxconverter-common"}, d, true);
  auto version = interpreter_version(env);
  // An unknown version takes the other branch: the install is tried and its error text decides.
  // 3.12 is tried too; 3.13 skips both nvidia-modelopt and onnx-graphsurgeon.
  if (version && version->first == 3 && version->second >= 13) {
    logger()->warn("Skipping nvidia-modelopt install for TensorRT support on Python {}.{} (requires <3.13).", version->first,
                   version->second);
  } else {
    bool modelopt = true;
    try {
      run_uv_pip(env, {"install", "--upgrade", "--no-cache-dir", "--no-deps", "nvidia-modelopt"}, d, true);
    } catch (const DependencyError& e) {
      std::string text = e.what();
      std::string low = text::ascii_lower(text);
      // Cancellation is tested first; then an error that names the Python version turns into a
      // skip, and anything else fails the whole install.
      if (text == kCancelledText) throw;
      if (low.find("requires a different python") == std::string::npos && low.find("python version") == std::string::npos &&
          low.find("not in: '<3.13") == std::string::npos)
        throw;
      logger()->warn("Skipping nvidia-modelopt due to Python compatibility constraints: {}", text);
      modelopt = false;
    }
    if (modelopt) {
      try {
        run_uv_pip(env, {"install", "--upgrade", "--no-cache-dir", "onnx-graphsurgeon"}, d, true);
      } catch (const DependencyError& e) {
        if (std::string(e.what()) == kCancelledText) throw;
      }
    }
  }
  // Reached only after the pip steps are done or skipped; the answer is still that of the main
  // install.
  stage_tensorrt_runtime(env);
  return result;
}

}  // namespace

process::ChildCommand python_child(const DependencyEnvironment& env, const python_runtime::PythonRuntime& runtime) {
  process::ChildCommand command = python_runtime::python_runtime_command(runtime.executable, runtime.home);
  if (env.package_index_url) {
    // pip reads the first name and uv the other two, the last being its newer spelling, so the
    // index holds whichever tool and uv version runs.
    command.env("PIP_INDEX_URL", *env.package_index_url);
    command.env("UV_INDEX_URL", *env.package_index_url);
    command.env("UV_DEFAULT_INDEX", *env.package_index_url);
  }
  if (env.ca_bundle) {
    command.env("SSL_CERT_FILE", *env.ca_bundle);
    command.env("PIP_CERT", *env.ca_bundle);
    // pip's HTTP library lets these win over its own setting.
    command.env("REQUESTS_CA_BUNDLE", *env.ca_bundle);
    command.env("CURL_CA_BUNDLE", *env.ca_bundle);
  }
  if (env.job) command.join(env.job);
  return command;
}

// Remembers the one runtime in which pip and uv last proved ready. Copies of an environment share
// it through the pointer, so the mutex guards both optional fields; InterpreterFile tells whether
// the interpreter was swapped since.
struct UvReadyMemo {
  // The interpreter file as this very file: a runtime unpacked or put back in its place is a new file
  // (a new inode, or a new change time where an inode number comes back), whatever its contents.
  struct InterpreterFile {
    dev_t device = 0;
    ino_t inode = 0;
    long change_s = 0, change_ns = 0;
    bool operator==(const InterpreterFile&) const = default;
  };

  static std::optional<InterpreterFile> interpreter_file(const std::filesystem::path& executable) {
    struct stat st {};
    // lstat describes the entry itself: where the interpreter is a link, the link's own inode and
    // change time are compared, not its target's.
    if (::lstat(executable.c_str(), &st) != 0) return std::nullopt;
    return InterpreterFile{st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  }

  std::mutex mutex;
  std::optional<python_runtime::PythonRuntime> runtime;
  std::optional<InterpreterFile> file;

  // The runtime found ready before, while the runtime folder still holds that same interpreter.
  std::optional<python_runtime::PythonRuntime> still_ready(const python_runtime::HostFolders& folders) {
    std::lock_guard lock(mutex);
    // `file` is empty when lstat failed in remember; such a runtime is checked anew each time.
    if (!runtime || !file) return std::nullopt;
    try {
      if (python_runtime::locate_python_runtime(folders) != *runtime) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
    // An interpreter gone since then yields an empty value, which differs from the stored one and
    // so forces a new check too.
    if (interpreter_file(runtime->executable) != file) return std::nullopt;
    return runtime;
  }
  void remember(const python_runtime::PythonRuntime& ready) {
    std::lock_guard lock(mutex);
    runtime = ready;
    file = interpreter_file(ready.executable);
  }
};

namespace {

python_runtime::PythonRuntime ensure_uv_with_pip(const DependencyEnvironment& env) {
  python_runtime::PythonRuntime runtime = runtime_with_pip(env);
  auto probe = python_child(env, runtime);
  probe.args({"-m", "uv", "--version"});
  // A probe that cannot start counts like a failing one and leads to the install; a cancellation
  // is no ProcessError and passes through.
  try {
    if (run_child(env, std::move(probe)).status.success()) return runtime;
  } catch (const process::ProcessError&) {
  }
  auto install = python_child(env, runtime);
  install.args({"-m", "pip", "install", "--disable-pip-version-check", "--no-input", "uv"});
  process::ChildOutput out;
  try {
    out = run_child(env, std::move(install));
  } catch (const process::ProcessError& e) {
    throw DependencyError("Failed to bootstrap uv for bundled Python " + runtime.executable.string() + ": " + e.what());
  }
  if (!out.status.success())
    throw DependencyError("Failed to bootstrap uv for bundled Python " + runtime.executable.string() + ": " +
                          std::string(text::trim_ascii_space(text::lossy_utf8(out.err))));
  return runtime;
}

}  // namespace

std::shared_ptr<UvReadyMemo> new_uv_ready_memo() { return std::make_shared<UvReadyMemo>(); }

python_runtime::PythonRuntime ensure_uv_available(const DependencyEnvironment& env) {
  if (env.uv_ready)
    if (auto known = env.uv_ready->still_ready(env.folders)) return *known;
  // Throws when uv cannot be had, so a failure is never remembered; without a memo, each call
  // probes again.
  python_runtime::PythonRuntime runtime = ensure_uv_with_pip(env);
  if (env.uv_ready) env.uv_ready->remember(runtime);
  return runtime;
}

std::vector<std::string> translate_pip_flags_for_uv(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  // Whole arguments are compared, so the plans can be written in pip's spelling and still run
  // under uv.
  for (const auto& a : args) out.push_back(a == "--no-cache-dir" ? "--no-cache" : a == "--force-reinstall" ? "--reinstall" : a);
  return out;
}

std::string python_requirement_spec(const package_registry::DependencyDef& d, const package_registry::CatalogSettings& settings) {
  // With version 1.2 this gives "tensorrt-cu12==1.2", the distribution name differing from the id.
  // vsspandrel is named by its archive address, and its version is not used.
  if (d.id == "tensorrt") return "tensorrt-cu12==" + d.version;
  if (d.id == "vsspandrel") return "vsspandrel @ " + settings.vsspandrel_archive_url;
  return d.package_name + "==" + d.version;
}

std::vector<std::string> run_uv_pip(const DependencyEnvironment& env, const std::vector<std::string>& args,
                                    const package_registry::DependencyDef& d, bool use_extra_index) {
  python_runtime::PythonRuntime runtime = ensure_uv_available(env);
  auto command = python_child(env, runtime);
  command.args({"-m", "uv", "pip"});
  command.args(translate_pip_flags_for_uv(args));
  // Names the interpreter that also runs uv, so packages land in the runtime and not in another
  // environment uv might discover.
  command.args({"--python", runtime.executable.string()});
  if (use_extra_index && d.extra_index_url) command.args({"--extra-index-url", *d.extra_index_url});
  process::ChildOutput out;
  try {
    out = run_child(env, std::move(command));
  } catch (const process::ProcessError& e) {
    throw DependencyError("Failed to launch uv pip for " + d.package_name + ": " + e.what());
  }
  if (!out.status.success()) {
    std::string error = std::string(text::trim_ascii_space(text::lossy_utf8(out.err)));
    std::string low = text::ascii_lower(error);
    if (low.find("cannot find command 'git'") != std::string::npos || low.find("'git' is not recognized") != std::string::npos ||
        low.find("no such file or directory: 'git'") != std::string::npos)
      throw DependencyError("uv pip failed for " + d.package_name + ": " + error +
                            ". Git is not available in PATH for this runtime; prefer archive/direct URL package specs for "
                            "Git-hosted dependencies.");
    throw DependencyError("uv pip failed for " + d.package_name + ": " + error);
  }
  // Only the interpreter's path is answered, not a file list: uninstall_package_dependencies
  // removes Python packages by name and does not read their paths.
  return {text::lossy_utf8(runtime.executable.string())};
}

std::vector<std::string> install_python_dependency(const DependencyEnvironment& env, const package_registry::DependencyDef& d) {
  const std::string requirement = python_requirement_spec(d, env.catalog);
  if (d.id == "torch-cuda") return run_uv_pip(env, {"install", "--upgrade", "--force-reinstall", "--no-cache-dir", requirement}, d, true);
  // --no-deps leaves the packages it depends on as they are, and --only-binary keeps uv from
  // building from source.
  if (d.id == "torch_tensorrt") return run_uv_pip(env, {"install", "--no-deps", "--only-binary=:all:", requirement}, d, true);
  if (d.id == "vsspandrel") {
    // --no-build-isolation builds with what the interpreter already has, so hatchling must be
    // installed before the next command.
    run_uv_pip(env, {"install", "hatchling"}, d, true);
    return run_uv_pip(env, {"install", "--no-build-isolation", "--no-deps", requirement}, d, true);
  }
  if (d.id == "tensorrt") return install_tensorrt(env, d, requirement);
  return run_uv_pip(env, {"install", requirement}, d, true);
}

}  // namespace tavro::dependencies

/*
 * Fills the staging folder in two passes. The first copies the DLLs of the Python runtime's
 * TensorRT library folder, the second copies a fixed set of tools that lie directly in the plug-in
 * folder. A failed copy ends the work with a DependencyError, and the files already staged stay,
 * so a later call goes over them again.
 */
#include "core/dependencies/tensorrt_staging.h"
#include "base/text/ascii.h"
#include "platform/atomic_file.h"
#include "core/dependencies/shown_texts.h"

#include "base/text/utf8.h"
#include "core/python_runtime/python_runtime_locator.h"

#include <array>
#include <system_error>

namespace tavro::dependencies {

using namespace detail;

namespace fs = std::filesystem;

namespace {

// Names must be written in lower case here, because they are compared with lower-cased file names.
constexpr std::array<std::string_view, 6> kRtxTools{"trtexec", "trtexec.exe", "tensorrt_rtx", "tensorrt_rtx.exe",
                                                     "tensorrt_rtx_1_3.dll", "tensorrt_onnxparser_rtx_1_3.dll"};

}  // namespace

void stage_tensorrt_runtime(const DependencyEnvironment& env) {
  python_runtime::PythonRuntime runtime;
  try {
    runtime = python_runtime::locate_python_runtime(env.folders);
  } catch (const python_runtime::PythonRuntimeError& e) {
    throw DependencyError(e.what());
  }
  const fs::path libs = runtime.home / "Lib" / "site-packages" / "tensorrt_libs";
  const fs::path plugins = env.external_root() / "windows-x86" / "vapoursynth64" / "plugins";
  const fs::path staging = plugins / "vsmlrt-cuda";
  std::error_code ec;
  // Without the library folder nothing is created and the second pass does not run either.
  if (!fs::exists(libs, ec) || ec) return;
  fs::create_directories(staging, ec);
  if (ec) throw DependencyError("Failed to create vsmlrt TensorRT runtime directory " + path_text(staging) + ": " + ec.message());
  fs::directory_iterator it(libs, ec);
  if (ec) throw DependencyError("Failed to read TensorRT libs directory: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e;
    if (!it->is_regular_file(e)) continue;
    std::string name = it->path().filename().string();
    // The extension is matched in any case, so "A.DLL" passes, while the copy keeps the file's own
    // spelling.
    if (text::ascii_lower(it->path().extension().string()) != ".dll") continue;
    const fs::path to = staging / name;
    std::string low = text::ascii_lower(name);
    bool rtx = low.starts_with("tensorrt_rtx") || low.starts_with("tensorrt_onnxparser_rtx");
    // An RTX library already staged is kept, since it may be the plug-in folder's copy, which the
    // second pass writes without this test. symlink_status makes even a dangling link count as
    // present.
    if (rtx && fs::exists(fs::symlink_status(to, e))) continue;
    try {
      platform::copy_file_atomically(it->path(), to);
    } catch (const platform::FileStepError& f) {
      throw DependencyError("Failed to stage TensorRT runtime file " + path_text(it->path()) + " -> " + path_text(to) + ": " + f.cause());
    }
  }
  if (!fs::exists(plugins, ec) || ec) return;
  fs::directory_iterator pit(plugins, ec);
  if (ec) throw DependencyError("Failed to read VapourSynth plugins directory: " + ec.message());
  for (; pit != fs::directory_iterator(); pit.increment(ec)) {
    if (ec) break;
    std::error_code e;
    if (!pit->is_regular_file(e)) continue;
    std::string name = pit->path().filename().string();
    std::string low = text::ascii_lower(name);
    bool tool = false;
    // The whole name must match: "TRTEXEC.EXE" is taken, "trtexec_old.exe" is not.
    for (auto t : kRtxTools) tool = tool || low == t;
    if (!tool) continue;
    const fs::path to = staging / name;
    try {
      platform::copy_file_atomically(pit->path(), to);
    } catch (const platform::FileStepError& f) {
      throw DependencyError("Failed to stage TensorRT RTX runtime file " + path_text(pit->path()) + " -> " + path_text(to) + ": " + f.cause());
    }
  }
}

}  // namespace tavro::dependencies

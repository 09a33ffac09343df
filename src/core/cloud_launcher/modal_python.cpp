/*
 * Chooses an interpreter by running a one-line import probe in each candidate. An installed
 * runtime settles the matter either way: if its probe fails, the search throws and the search path
 * is not tried. Without one, the fallback names are tried in order, and a candidate that is
 * missing, cannot start or fails the probe gives way to the next.
 */
#include "core/cloud_launcher/modal_python.h"

#include "base/text/utf8.h"
#include "core/cloud_launcher/launch_error.h"
#include "core/python_runtime/python_command.h"
#include "core/python_runtime/python_runtime_locator.h"
#include "platform/process/process_error.h"
#include "platform/process/program_search.h"
#include "platform/process/run_to_completion.h"

#include <cstdlib>

namespace tavro::cloud_launcher {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFallbackNames[] = {"python", "python3", "py"};

// Throws process::ProcessError when the interpreter cannot be started.
bool probe_passes(process::ChildCommand command, std::chrono::milliseconds limit) {
  command.args({"-c", kModalProbeCode});
  command.stdin_stream(process::Stdio::null())
      .stdout_stream(process::Stdio::piped())
      .stderr_stream(process::Stdio::null())
      .no_window()
      .time_limit(limit);
  const process::ChildOutput out = process::run_to_completion(std::move(command));
  // A successful exit is not enough: the trimmed output must be exactly "ok", so a program that
  // prints anything more is refused.
  return !out.timed_out && out.status.success() && text::trim_unicode_space(out.out) == "ok";
}

// The search path's absolute folders only.
std::string absolute_folders(const std::string& list) {
  // With ':' as the separator, "/usr/bin::bin:/opt/bin" loses its empty entry and "bin" and comes
  // out as "/usr/bin:/opt/bin".
  std::string out;
  std::size_t start = 0;
  // The last entry sets `end` to the list's size, so `start` becomes size + 1 and the loop stops.
  // An empty list gets one pass that adds nothing.
  while (start <= list.size()) {
    std::size_t end = list.find(process::kPathListSeparator, start);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(start, end - start);
    if (!folder.empty() && folder.front() == '/') {
      if (!out.empty()) out += process::kPathListSeparator;
      out += folder;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

ModalPythonSearch ModalPythonSearch::current() {
  ModalPythonSearch s;
  s.folders = python_runtime::current_host_folders();
  // An unset PATH gives a null pointer, from which a string must not be built; the search path
  // then stays empty.
  if (const char* path = std::getenv("PATH")) s.search_path = path;
  return s;
}

fs::path find_modal_python(const ModalPythonSearch& search, std::ostream& log) {
  std::optional<python_runtime::PythonRuntime> runtime;
  // A locator that throws counts as no installed runtime, and the search goes on to the fallback
  // names.
  try {
    runtime = python_runtime::locate_python_runtime(search.folders);
  } catch (const std::exception&) {
  }
  if (runtime) {
    bool passes = false;
    try {
      // The runtime is probed with its home as well as its executable. A start failure here ends
      // the search, unlike one in the fallback loop.
      passes = probe_passes(python_runtime::python_runtime_command(runtime->executable, runtime->home), search.probe_limit);
    } catch (const process::ProcessError& e) {
      throw CloudLaunchError(std::string("Failed to probe Modal SDK in bundled Python: ") + e.what());
    }
    if (!passes)
      throw CloudLaunchError("Bundled Python does not have Modal SDK installed (" + runtime->executable.string() +
                             "). Install dependencies to include the 'modal' package.");
    log << "[Cloud] Using bundled Python with Modal SDK: " << runtime->executable.string() << "\n";
    return runtime->executable;
  }
  const std::string folders = absolute_folders(search.search_path);
  for (const char* name : kFallbackNames) {
    const std::optional<fs::path> program = process::find_program(name, folders);
    if (!program) continue;
    try {
      if (!probe_passes(process::ChildCommand(program->string()), search.probe_limit)) continue;
    } catch (const process::ProcessError&) {
      continue;
    }
    log << "[Cloud] Using fallback system Python with Modal SDK: " << program->string() << "\n";
    return *program;
  }
  throw CloudLaunchError(
      "Could not find a Python installation with the Modal SDK. Install it in Tavro bundled runtime via Dependencies or "
      "run: <bundled-python> -m pip install modal");
}

}  // namespace tavro::cloud_launcher

// Fake interpreters and launchers for the cloud launcher tests: shell scripts in a fresh folder.
// A fake interpreter answers the Modal probe as told and runs any other command line as a shell
// script, so a fake "call_modal_function.py" is a shell script that gets the script name, "-" and
// the job id as $1, $2 and $3, and the configuration on its standard input.
#pragma once

#include "core/python_runtime/host_folders.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tavro::cloudtest {

namespace fs = std::filesystem;

inline fs::path put_script(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << body;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return path;
}

// An interpreter whose probe prints `probe_output` and exits with `probe_code`.
inline std::string fake_python(const std::string& probe_output, int probe_code = 0) {
  return "#!/bin/sh\nif [ \"$1\" = \"-c\" ]; then printf '%s' '" + probe_output + "'; exit " + std::to_string(probe_code) +
         "; fi\nexec /bin/sh \"$@\"\n";
}

// Where locate_python_runtime finds the runtime's interpreter under a local data folder.
inline fs::path runtime_python_under(const fs::path& local_data) {
  return local_data / "tavro" / "external" / "windows-x86" / "python" / "python.exe";
}

struct ScratchFolder {
  fs::path path;
  explicit ScratchFolder(const std::string& tag) {
    path = fs::temp_directory_path() / ("tavro-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace tavro::cloudtest

// Making sure the runtime's Python has pip before anything is installed into it: the search-path
// file is normalised, pip is probed, then bootstrapped with the interpreter's own ensurepip and,
// failing that, with the public get-pip script.
//
// The get-pip script is code downloaded from the network and run: it runs only when its SHA-256
// matches the digest pinned in the settings, it is fetched over https only, and its address
// reaches the downloader as an argument, never as part of the program text.
#pragma once

#include "core/python_runtime/host_folders.h"
#include "core/python_runtime/python_runtime_locator.h"

#include <filesystem>
#include <string>

namespace tavro::python_runtime {

struct PipBootstrapSettings {
  std::string get_pip_url = "https://bootstrap.pypa.io/get-pip.py";
  // Lower-case hexadecimal SHA-256 of the script at that address; empty: the fallback is refused.
  std::string get_pip_sha256;

  // TAVRO_GET_PIP_URL and TAVRO_GET_PIP_SHA256 over the defaults.
  static PipBootstrapSettings from_environment();
};

// Answers the located runtime once pip can be imported in it. Throws PythonRuntimeError with the
// failing step's text.
PythonRuntime ensure_runtime_pip(const HostFolders& folders, const PipBootstrapSettings& settings);

// Downloads get-pip.py into <external root>/_dependency_tmp, checks its digest, runs it and
// deletes it. Throws PythonRuntimeError.
void bootstrap_pip_with_get_pip(const HostFolders& folders, const PythonRuntime& runtime,
                                const PipBootstrapSettings& settings);

// Lower-case hexadecimal SHA-256 of a file's content; empty when it cannot be read.
std::string file_sha256_hex(const std::filesystem::path& file);

}  // namespace tavro::python_runtime

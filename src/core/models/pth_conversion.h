// Conversion of a PyTorch model file (".pth") to ONNX by the runtime's conversion script, run on
// the runtime's Python interpreter as a child process with an argument vector:
//   <python> <script> --input <source> --output <target> --fp16 true|false
// The child writes into a temporary file beside the target, which becomes the target only when the
// child succeeded, so a failed or interrupted conversion never leaves a half-written ONNX file
// that a later run would take for a finished one. The child's standard error is relayed line by
// line to ours as "[Conversion] <line>"; its standard output is discarded.
#pragma once

#include "base/named_error.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavro::process {
class JobGroup;
}

namespace tavro::models {

using ConversionError = base::NamedError<struct ConversionErrorTag>;

struct PthConversion {
  std::filesystem::path interpreter;  // the runtime's Python
  std::filesystem::path python_home;  // the folder holding its library and packages
  std::filesystem::path script;       // the conversion script
  std::filesystem::path source;       // the .pth file
  std::filesystem::path target;       // the .onnx file to create
  bool fp16 = false;
  // The job the conversion runs for: the converter joins its group. None: it belongs to no job.
  std::shared_ptr<process::JobGroup> group;
};

// The highest "lib/python3.N" folder of the Python home, else "lib/python3.12".
std::filesystem::path conversion_python_lib_dir(const std::filesystem::path& python_home);

// The environment the child gets on top of ours: PYTHONHOME, PYTHONNOUSERSITE, PYTHONPATH, PATH
// (lists joined with the platform's separator), in this order.
std::vector<std::pair<std::string, std::string>> conversion_environment(const std::filesystem::path& python_home);

// The argument vector after the interpreter, writing to `output`.
std::vector<std::string> conversion_arguments(const PthConversion& conversion, const std::filesystem::path& output);

// Runs the conversion to its end (blocking, no time limit). Throws ConversionError with the
// failure text: "Failed to spawn conversion process: ...", "Failed to wait for conversion: ...",
// "Model conversion failed with status: exit code: N", "Conversion completed but ONNX file not
// found: <target>".
void run_pth_to_onnx_conversion(const PthConversion& conversion);

}  // namespace tavro::models

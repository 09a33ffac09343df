/*
 * Runs the conversion script as a child process and publishes its output by renaming. The run
 * picks a temporary path beside the target, builds arguments and environment from the conversion
 * record, spawns the child, relays its standard error until that stream ends, and then collects
 * the exit status. The target is touched only by the final rename, after a successful exit and a
 * check that the output exists. Failures along this path surface as ConversionError.
 */
#include "core/models/pth_conversion.h"
#include "base/text/path_exists.h"
#include "base/text/utf8.h"

#include "core/models/diagnostics.h"
#include "core/models/model_names.h"
#include "core/models/model_roots.h"
#include "platform/process/child.h"
#include "platform/process/process_error.h"
#include "platform/process/stream_readers.h"
#include "platform/secure_random.h"

#include <cstdlib>
#include <cstdio>
#include <system_error>

namespace tavro::models {

namespace fs = std::filesystem;

namespace {

constexpr char kListSeparator = ':';

// Used for environment values, which are built as UTF-8 text; the argument vector passes native
// paths unchanged instead.
std::string lossy(const fs::path& path) { return text::lossy_utf8(path.native()); }

// "exit code: N", in hexadecimal with "0x" when the highest bit is set; signal deaths as the
// process layer words them.
std::string status_text(const process::ExitStatus& status) {
  if (status.code) {
    // The cast keeps the bit pattern: a code of -1 becomes 0xffffffff and prints as "exit code:
    // 0xffffffff", while 1 prints as "exit code: 1". Ten characters and the terminator fit the
    // buffer.
    auto code = static_cast<std::uint32_t>(*status.code);
    if (code & 0x80000000u) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "0x%x", code);
      return std::string("exit code: ") + buffer;
    }
    return "exit code: " + std::to_string(*status.code);
  }
  return status.describe();
}

// A name beside the target that no other run uses: ".<stem>.<random>.partial.onnx".
fs::path temporary_output(const fs::path& target) {
  std::string stem(file_name_stem(target.filename().string()));
  std::string token = platform::random_hex(8);
  // Staying in the target's folder keeps both paths on one file system, which the closing rename
  // needs in order to replace the target in one step.
  return target.parent_path() / ("." + stem + "." + token + ".partial.onnx");
}

// The error is dropped because this runs on failure paths, where the conversion's own error is the
// one to report. A file that was never created is not an error.
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

fs::path conversion_python_lib_dir(const fs::path& python_home) {
  std::optional<fs::path> best;
  // Starting at -1 lets a folder with minor version 0 still win over having found none.
  long best_minor = -1;
  std::error_code ec;
  fs::directory_iterator it(python_home / "lib", ec);
  if (!ec) {
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().string();
      if (!name.starts_with("python3.")) continue;
      std::error_code kind_ec;
      if (!it->is_directory(kind_ec)) continue;
      char* end_ptr = nullptr;
      std::string rest = name.substr(8);
      // Versions are compared as numbers, so python3.12 beats python3.9, which a text comparison
      // would reverse. Trailing text is ignored: "python3.13t" counts as 13. A name without digits
      // after the dot counts as 0, and on a tie the folder listed first stays.
      long minor = std::strtol(rest.c_str(), &end_ptr, 10);
      if (rest.empty() || end_ptr == rest.c_str()) minor = 0;
      if (minor > best_minor) {
        best_minor = minor;
        best = it->path();
      }
    }
  }
  // The fallback path is returned without checking that it exists.
  return best.value_or(python_home / "lib" / "python3.12");
}

std::vector<std::pair<std::string, std::string>> conversion_environment(const fs::path& python_home) {
  const fs::path lib = conversion_python_lib_dir(python_home);
  const std::string sep(1, kListSeparator);
  std::string own_path;
  // An unset PATH, or one that is not valid UTF-8, leaves this empty, and the child gets just the
  // runtime's folders.
  if (const char* value = std::getenv("PATH"); value && text::is_valid_utf8(value)) own_path = value;
  // The runtime's folders stand before the inherited PATH so that its tools are found first.
  // PYTHONNOUSERSITE keeps the user's own site-packages from shadowing the runtime's packages.
  return {
      {"PYTHONHOME", lossy(python_home)},
      {"PYTHONNOUSERSITE", "1"},
      {"PYTHONPATH", lossy(lib / "site-packages") + sep + lossy(lib) + sep + lossy(python_home)},
      {"PATH", lossy(python_home) + sep + lossy(python_home / "Scripts") + sep + lossy(python_home / "Library" / "bin") +
                   sep + lossy(python_home / "bin") + sep + own_path},
  };
}

// Each path is its own argument, so spaces need no quoting. The output is a parameter because the
// child must write to the temporary file, not to conversion.target.
std::vector<std::string> conversion_arguments(const PthConversion& conversion, const fs::path& output) {
  return {conversion.script.native(), "--input", conversion.source.native(), "--output", output.native(),
          "--fp16", conversion.fp16 ? "true" : "false"};
}

void run_pth_to_onnx_conversion(const PthConversion& conversion) {
  const fs::path partial = temporary_output(conversion.target);
  process::ChildCommand command(conversion.interpreter.native());
  command.args(conversion_arguments(conversion, partial));
  for (const auto& [key, value] : conversion_environment(conversion.python_home)) command.env(key, value);
  // With standard input and output on the null device, standard error is the one stream that has
  // to be drained.
  command.stdin_stream(process::Stdio::null())
      .stdout_stream(process::Stdio::null())
      .stderr_stream(process::Stdio::piped())
      .no_window()
      .join(conversion.group);

  diagnostic_line("[ModelConversion] Running conversion command...");
  std::optional<process::Child> child;
  try {
    child.emplace(process::spawn(command));
  } catch (const process::ProcessError& error) {
    throw ConversionError(std::string("Failed to spawn conversion process: ") + error.what());
  }

  process::ExitStatus status;
  {
    // Standard error is read to its end before waiting. In the opposite order, a child that filled
    // the pipe would block on writing while we blocked on its exit. Lines that are not valid UTF-8
    // are dropped from the relay.
    process::LineReader relay(child->take_stderr(), {}, [](std::string_view line) {
      if (text::is_valid_utf8(line)) diagnostic_line("[Conversion] " + std::string(line));
    });
    relay.join();
    try {
      status = child->wait();
    } catch (const std::exception& error) {
      // The group is killed before the file is removed, so that a converter still running does not
      // go on writing it.
      child->kill_group();
      remove_quietly(partial);
      throw ConversionError(std::string("Failed to wait for conversion: ") + error.what());
    }
  }

  if (!status.success()) {
    remove_quietly(partial);
    throw ConversionError("Model conversion failed with status: " + status_text(status));
  }
  // A successful exit status alone does not prove that the script wrote anything. The message
  // names the target, since the temporary name would mean nothing to the user.
  if (!text::path_exists(partial)) {
    throw ConversionError("Conversion completed but ONNX file not found: " + conversion.target.string());
  }
  std::error_code ec;
  fs::rename(partial, conversion.target, ec);
  if (ec) {
    remove_quietly(partial);
    throw ConversionError("Failed to move the converted model into place: " + conversion.target.string() + ": " +
                          ec.message());
  }
  diagnostic_line("[ModelConversion] Successfully converted to ONNX: " + conversion.target.string());
}

}  // namespace tavro::models

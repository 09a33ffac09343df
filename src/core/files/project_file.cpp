/*
 * Builds the fixed JSON text of a new project, writes it atomically, then prints its path to
 * standard output. A FileStepError becomes a FileError with the system's text, and nothing is
 * printed in that case.
 */
#include "core/files/project_file.h"

#include "core/files/file_error.h"
#include "platform/atomic_file.h"
#include "platform/system_info/os_text.h"

#include <cstdio>
#include "base/json/json_types.h"

namespace tavro::files {

std::string project_skeleton() {
  // nlohmann::json keeps object members ordered by key.
  auto section = [](bool with_model, bool with_scale) {
    nlohmann::json s = {{"codec", "H264"}, {"engine", ""}, {"inputFile", ""}, {"outputContainer", ""},
                        {"outputPath", ""}, {"params", ""}};
    if (with_model) s["model"] = "";
    if (with_scale) s["scale"] = "";
    return nlohmann::json::array({s});
  };
  // The dump sorts keys, so the file lists interpolation, restoration, upscaling whatever the
  // order here.
  nlohmann::json doc = {
      {"interpolation", section(true, false)},
      {"upscaling", section(false, true)},
      {"restoration", section(true, false)},
  };
  return doc.dump(2);
}

void write_new_project(const std::string& path) {
  std::string text = project_skeleton();
  try {
    platform::write_file_atomically(path, text);
  } catch (const platform::FileStepError& e) {
    throw FileError("Failed to write project file: " + system_info::os_error_text(e.error()));
  }
  std::string line = "Project created at: " + path + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // When stdout is a pipe it is usually fully buffered, and a reader would otherwise wait for the
  // line.
  std::fflush(stdout);
}

}  // namespace tavro::files

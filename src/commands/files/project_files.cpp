#include "commands/files/project_files.h"

#include "commands/files/file_dialogs.h"
#include "platform/atomic_file.h"
#include "platform/system_info/os_text.h"
#include "commands/surface/command_call.h"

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
  nlohmann::json doc = {
      {"interpolation", section(true, false)},
      {"upscaling", section(false, true)},
      {"restoration", section(true, false)},
  };
  return doc.dump(2);
}

std::optional<std::string> create_project(const surface::AppHandle& app) {
  auto path = choose_path(app, create_project_dialog());
  if (!path) return std::nullopt;
  std::string text = project_skeleton();
  try {
    platform::write_file_atomically(*path, text);
  } catch (const platform::FileStepError& e) {
    throw surface::CommandError("Failed to write project file: " + system_info::os_error_text(e.error()));
  }
  std::string line = "Project created at: " + *path + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return path;
}

std::optional<std::string> open_project(const surface::AppHandle& app) { return choose_path(app, open_project_dialog()); }

}  // namespace tavro::files

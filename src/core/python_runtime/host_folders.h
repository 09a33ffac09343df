// The folders of the running application that the runtime lookups start from. Each one may be
// unknown; a lookup stage whose folder is unknown is skipped.
#pragma once

#include <filesystem>
#include <optional>

namespace tavro::python_runtime {

struct HostFolders {
  // The application's resource folder: on this platform the folder of the executable. Unknown
  // when no application is at hand (the lookups then act as without an application handle).
  std::optional<std::filesystem::path> resource_dir;
  // The per-user local application-data folder (XDG data home).
  std::optional<std::filesystem::path> local_data_dir;
  // The process's working folder.
  std::optional<std::filesystem::path> current_dir;
  // The folder that holds the running executable.
  std::optional<std::filesystem::path> executable_dir;
};

// The folders of this process, read now.
HostFolders current_host_folders();

}  // namespace tavro::python_runtime

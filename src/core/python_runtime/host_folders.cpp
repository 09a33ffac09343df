/*
 * Collects the start folders for the runtime search; a failed query for the executable or the
 * working folder leaves its fields empty instead of throwing.
 */
#include "core/python_runtime/host_folders.h"

#include "platform/known_folders.h"

#include <system_error>

namespace tavro::python_runtime {

namespace fs = std::filesystem;

HostFolders current_host_folders() {
  HostFolders f;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    f.executable_dir = exe.parent_path();
    f.resource_dir = exe.parent_path();
  }
  f.local_data_dir = platform::local_data_dir();
  fs::path cwd = fs::current_path(ec);
  if (!ec) f.current_dir = cwd;
  return f;
}

}  // namespace tavro::python_runtime

/*
 * Writes and deletes the token file. A failed step of the atomic write reaches the caller as a
 * std::system_error that carries the step's error code and a text naming the step.
 */
#include "core/integration/token_file.h"

#include "platform/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace tavro::integration {

namespace fs = std::filesystem;

void write_token_file(const fs::path& path, const std::string& token) {
  const fs::path folder = path.parent_path();
  // Only a folder made here is narrowed to its owner; one that already exists keeps its
  // permissions. A bare file name has an empty parent and needs no folder. Failures here throw
  // std::filesystem_error, which is itself a std::system_error.
  if (!folder.empty() && !fs::exists(folder)) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  // Exactly owner read and write, whatever the umask, from the moment the file exists.
  try {
    platform::write_file_atomically(path, token, {.mode = S_IRUSR | S_IWUSR});
  } catch (const platform::FileStepError& e) {
    const char* what = e.step() == platform::FileStepError::Step::Create ? "cannot create the token file"
                       : e.step() == platform::FileStepError::Step::Write ? "cannot write the token file"
                                                                          : "cannot store the token file";
    throw std::system_error(e.error(), std::generic_category(), what);
  }
}

void remove_token_file(const fs::path& path) noexcept { ::unlink(path.c_str()); }

}  // namespace tavro::integration

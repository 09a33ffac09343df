/*
 * Brings a model file into the custom-model folder in a fixed order: extension, folder, name and
 * file type are settled first, then the file is copied, and only then is the manifest changed. A
 * manifest entry from this code therefore follows a completed copy.
 */
#include "core/files/custom_model_import.h"
#include "base/text/ascii.h"
#include "base/text/utf8.h"

#include "core/files/custom_models_folder.h"
#include "core/files/file_ops.h"
#include "platform/system_info/os_text.h"
#include "core/files/file_error.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace tavro::files {

namespace fs = std::filesystem;

namespace {

bool importable_extension(const fs::path& source) {
  std::string ext = source.extension().string();  // ".onnx"; none for ".onnx", "..", "model."
  if (ext.size() < 2 || !text::is_valid_utf8(ext)) return false;
  // The dot is dropped and the case folded, so "Model.ONNX" compares as "onnx".
  ext = text::ascii_lower(std::string_view(ext).substr(1));
  return ext == "onnx" || ext == "pth";
}

// The name becomes one entry of the models folder and one key of its manifest.
bool plain_file_name(const std::string& name) {
  // A backslash is refused too, although POSIX allows it inside a file name.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && text::is_valid_utf8(name);
}

}  // namespace

std::string import_custom_model(const fs::path& source, std::mutex& manifest_mutex,
                                const std::optional<types::CustomModelClassification>& classification) {
  if (!importable_extension(source)) throw FileError("Only .onnx and .pth files can be imported");

  const fs::path folder = custom_models_dir();
  if (auto ec = create_dir_all(folder))
    throw FileError("Failed to create models directory: " + system_info::os_error_text(ec));

  const std::string name = source.filename().string();
  if (!plain_file_name(name)) throw FileError("Invalid filename");
  const fs::path destination = folder / name;

  // Only regular files are copied: opening a pipe or a device for reading could block for ever.
  struct stat st;
  // stat follows links: a link to a regular file passes, a link to a pipe is refused below.
  if (::stat(source.c_str(), &st) != 0)
    throw FileError("Failed to copy model file: " + system_info::os_error_text(errno));
  if (!S_ISREG(st.st_mode))
    throw FileError("Failed to copy model file: " +
                       system_info::os_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  if (auto ec = copy_file_replacing(source, destination))
    throw FileError("Failed to copy model file: " + system_info::os_error_text(ec));

  if (classification) {
    auto entry = manifest_entry_from_classification(*classification);
    // Reading, changing and writing the manifest form one step under the lock; otherwise two
    // imports at once could each write back a copy lacking the other's entry. Without a
    // classification the manifest is not touched, and an entry already stored under this name
    // stays.
    std::lock_guard lock(manifest_mutex);
    auto manifest = read_custom_model_manifest(folder);
    manifest[name] = std::move(entry);
    write_custom_model_manifest(folder, manifest);
  }
  return system_info::path_text(destination);
}

}  // namespace tavro::files

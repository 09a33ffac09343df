#include "core/cloud_transfer/transfer_paths.h"

#include "core/files/file_access_guard.h"
#include "core/files/file_error.h"

#include <sys/stat.h>

namespace tavro::cloud_transfer {

namespace fs = std::filesystem;

std::string allowed_transfer_source(const files::PathGrants& grants, const std::string& path) {
  // A missing path passes only inside the allowed places: outside them it is refused as an
  // existing one is, so that the answer does not tell whether a file exists there.
  return files::resolve_allowed_existing_path(grants, path, files::Missing::PassThrough).string();
}

std::string allowed_download_destination(const files::PathGrants& grants, const std::string& path) {
  const fs::path given = files::require_absolute_path(path);
  const std::string name = given.filename().string();
  if (name.empty() || name == "." || name == "..") throw files::FileError("Invalid target path");
  struct stat st {};
  const fs::path folder = given.parent_path();
  // An existing folder: the guard's check of a file about to be written (a chosen file counts).
  if (::stat(folder.c_str(), &st) == 0) return files::resolve_allowed_write_target(grants, path).string();
  // A folder still to be created: its nearest existing ancestor must be allowed.
  files::resolve_allowed_new_path(grants, folder.string());
  return path;
}

}  // namespace tavro::cloud_transfer

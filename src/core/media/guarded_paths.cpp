/*
 * Both functions hand the host's granted paths and the requested path to the file-access rules and
 * return the answer as text, letting their exceptions pass through.
 */
#include "core/media/guarded_paths.h"

#include "core/files/file_access_guard.h"
#include "core/media/media_host.h"

namespace tavro::media {

std::string readable_media_path(const MediaHost& app, const std::string& path) {
  return files::resolve_allowed_existing_path(app.granted_paths, path, files::Missing::PassThrough).string();
}

std::string writable_media_path(const MediaHost& app, const std::string& path) {
  return files::resolve_allowed_output_target(app.granted_paths, path, files::Missing::PassThrough).string();
}

}  // namespace tavro::media

// Every path the page names to a media command passes the file-access guard before any tool sees
// it: a file to read must lie in an allowed root or have been handed over by the user; a file to
// write must go into such a folder, not through a link, and never into the grants record.
#pragma once

#include <string>

namespace tavro::surface {
struct AppHandle;
}

namespace tavro::media {

// The canonical path of an existing file the page may read; throws surface::CommandError.
std::string readable_media_path(const surface::AppHandle& app, const std::string& path);

// The path as given, once its folder has passed for writing; throws surface::CommandError.
std::string writable_media_path(const surface::AppHandle& app, const std::string& path);

}  // namespace tavro::media

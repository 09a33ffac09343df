// Every path the page names to a media command passes the file-access guard before any tool sees
// it: a file to read must lie in an allowed root or have been handed over by the user; a file to
// write must go into such a folder, not through a link, and never into the grants record.
#pragma once

#include "core/media/media_host.h"

#include <string>

namespace tavro::media {

// The canonical path of an existing file the page may read; throws files::FileError. A file
// missing from a place the page may read is answered as given: the tool reports it missing.
std::string readable_media_path(const MediaHost& app, const std::string& path);

// The path as given, once its folder has passed for writing (or is missing from a place the page
// may write, which the tool then reports), or once it passed as a new output beside a file the
// user handed over (files::resolve_allowed_output_target); throws files::FileError.
std::string writable_media_path(const MediaHost& app, const std::string& path);

}  // namespace tavro::media

// The folder of preview stills and clips. It lives in the user's runtime folder
// ($XDG_RUNTIME_DIR/tavro_preview_frames), or in the system temporary folder under a name that
// carries the user id, and is private to the user (mode 0700, owned by the user, no symbolic
// link), so that nobody else can read the frames or plant files there.
#pragma once

#include <filesystem>

namespace tavro::media {

// The folder's path; nothing is created.
std::filesystem::path preview_frames_dir();

// Creates the folder when missing and checks that it is private. Throws MediaError
// "Failed to create preview directory: " + cause.
std::filesystem::path ensure_preview_frames_dir();

}  // namespace tavro::media

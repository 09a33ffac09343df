// The local paths of the cloud transfer commands go through the file-access guard: a file that is
// hashed or uploaded, and a download's destination, must lie in the application's folders or in
// what the user chose. Each function throws files::FileError with the guard's text.
#pragma once

#include "core/files/path_grants.h"

#include <string>

namespace tavro::cloud_transfer {

// An existing file is answered as its canonical path inside the allowed places; a missing path
// inside them is answered unchanged, so that the transfer reports it missing in its own words.
// Outside them a path is refused whether or not it exists.
std::string allowed_transfer_source(const files::PathGrants& grants, const std::string& path);

// A download's destination: its folder (created when missing) must lie inside the allowed places,
// or the file itself was chosen; its last component must be a name. Answers the path as given.
std::string allowed_download_destination(const files::PathGrants& grants, const std::string& path);

}  // namespace tavro::cloud_transfer

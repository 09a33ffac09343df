// What an update signature vouches for besides the package's bytes: its trusted comment, which the
// key's owner signs too, names the release as "tavro <version> <file name>". The updater installs
// a package only when that names the offered version and the offered file, and the version is newer
// than the running one, so an older signed package cannot be replayed as a newer release.
#pragma once

#include "core/updater/update_manifest.h"

#include <string>
#include <string_view>

namespace tavro::updater {

inline constexpr const char* kSignedReleaseProduct = "tavro";

struct SignedRelease {
  std::string version;
  std::string file_name;
};

// Reads "tavro <version> <file name>". Throws UpdateError when the comment names no release.
SignedRelease read_signed_release(std::string_view trusted_comment);

// The last path segment of a package address, without its query or fragment.
std::string package_file_name(std::string_view url);

// Throws UpdateError unless `release` is the offered version and file and newer than
// `running_version`.
void check_signed_release(const SignedRelease& release, const UpdateOffer& offer, const std::string& running_version);

}  // namespace tavro::updater

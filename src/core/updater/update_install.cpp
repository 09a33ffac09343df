/*
 * Unpacks the package into a fresh work folder inside the installation folder, then swaps its
 * top-level entries in one by one. Because both folders share a file system, each swap is two
 * renames: the old entry into "previous", the new one into its place. A list of finished steps
 * lets any exception undo them before it is passed on. Installed entries that the package does not
 * name stay untouched.
 */
#include "core/updater/update_install.h"

#include "core/dependencies/artifact_installer.h"
#include "core/updater/minisign.h"
#include "platform/secure_random.h"

#include <system_error>
#include <utility>
#include <vector>

namespace tavro::updater {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void install_failure(const std::string& cause) { throw UpdateError("Failed to install update: " + cause); }

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

void install_package(const fs::path& package, const fs::path& install_dir, const std::string& required_entry) {
  const fs::path work = install_dir / (".tavro-update-" + platform::random_hex(8));
  const fs::path unpacked = work / "files";
  const fs::path previous = work / "previous";
  std::error_code ec;
  // create_directories answers false for a folder that already exists, so a work folder left by
  // another run is refused instead of reused.
  if (!fs::create_directories(unpacked, ec) || !fs::create_directories(previous, ec))
    install_failure("cannot write to " + install_dir.string() + ": " + ec.message());
  // (installed entry, where the previous one went) for every entry already swapped in.
  std::vector<std::pair<fs::path, fs::path>> swapped;
  try {
    try {
      dependencies::unpack_tar_archive(package, unpacked);
    } catch (const std::exception& e) {
      install_failure(e.what());
    }
    // symlink_status does not follow links, so a symbolic link under the required name does not
    // count as the executable.
    if (!fs::is_regular_file(fs::symlink_status(unpacked / required_entry)))
      install_failure("the package does not contain " + required_entry);
    std::vector<fs::path> entries;
    // The names are collected first because the renames below take entries out of this very
    // folder.
    for (const auto& entry : fs::directory_iterator(unpacked)) entries.push_back(entry.path().filename());
    for (const auto& name : entries) {
      const fs::path target = install_dir / name;
      fs::path moved_aside;
      // A dangling link also counts as present here and is moved aside as a link.
      if (fs::exists(fs::symlink_status(target))) {
        moved_aside = previous / name;
        fs::rename(target, moved_aside, ec);
        if (ec) install_failure("cannot move " + target.string() + " aside: " + ec.message());
      }
      // Recorded before the second rename, so that a failure there still brings the old entry
      // back. An empty second path means nothing was installed under that name.
      swapped.emplace_back(target, moved_aside);
      fs::rename(unpacked / name, target, ec);
      if (ec) install_failure("cannot put " + target.string() + " in place: " + ec.message());
    }
  } catch (...) {
    // Puts back what was there before, newest first.
    for (auto it = swapped.rbegin(); it != swapped.rend(); ++it) {
      std::error_code ignored;
      // The new entry has to go first, as a folder cannot be renamed onto one that has contents.
      fs::remove_all(it->first, ignored);
      if (!it->second.empty()) fs::rename(it->second, it->first, ignored);
    }
    remove_quietly(work);
    throw;
  }
  remove_quietly(work);
}

}  // namespace tavro::updater

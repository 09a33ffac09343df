/*
 * Chooses the folder for preview files and, on request, creates it and checks its type, owner and
 * mode before handing out the path.
 */
#include "core/media/preview_folder.h"

#include "platform/known_folders.h"
#include "core/media/media_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace tavro::media {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& cause) {
  throw MediaError("Failed to create preview directory: " + cause);
}

std::optional<fs::path> runtime_dir() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value, or a folder owned by someone else, leads to the temporary
  // folder instead.
  if (!v || !*v || v[0] != '/') return std::nullopt;
  struct stat st {};
  if (::stat(v, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  return fs::path(v);
}

}  // namespace

fs::path preview_frames_dir() {
  if (auto base = runtime_dir()) return *base / "tavro_preview_frames";
  return platform::temp_dir() / ("tavro_preview_frames-" + std::to_string(::geteuid()));
}

fs::path ensure_preview_frames_dir() {
  fs::path dir = preview_frames_dir();
  std::error_code ec;
  // Only the parents are made here; the last folder needs mkdir with mode 0700 so that it is
  // private from the start.
  fs::create_directories(dir.parent_path(), ec);
  if (ec) fail(ec.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) fail(std::system_category().message(errno));
  struct stat st {};
  // An existing entry passed mkdir, so it is examined now. lstat does not follow a link, which
  // therefore fails the folder test.
  if (::lstat(dir.c_str(), &st) != 0) fail(std::system_category().message(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    fail(dir.string() + " is not a folder of this user");
  // Mode 0755 has 055 left under the mask and is tightened to 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) fail(std::system_category().message(errno));
  return dir;
}

}  // namespace tavro::media

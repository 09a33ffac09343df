/*
 * Tells regular files from other kinds and opens only the former. non_regular_kind() asks by path,
 * whereas open_regular() opens first and judges the descriptor it got, so replacing the path in
 * between cannot change the answer.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavro::platform {

namespace {

std::string kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

}  // namespace

// A failed stat() also gives nothing, so an empty result does not prove that a regular file
// exists.
std::optional<std::string> non_regular_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return kind_of(st.st_mode);
}

std::string not_regular_text(const std::filesystem::path& path, const std::string& kind) {
  return path.string() + " is " + kind + ", not a regular file";
}

int open_regular(const std::filesystem::path& path, int flags, mode_t mode, std::error_code& error,
                 std::optional<std::string>* kind) {
  // O_TRUNC waits until the kind is known: a device is never truncated.
  const bool truncate = (flags & O_TRUNC) != 0;
  // O_NONBLOCK makes opening a named pipe return at once, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    // Saved at once, because the stat() in non_regular_kind() may overwrite errno.
    const int e = errno;
    // A named pipe opened for writing without a reader.
    if (e == ENXIO) {
      if (auto k = non_regular_kind(path)) {
        if (kind) *kind = k;
        error = std::error_code(EINVAL, std::generic_category());
        return -1;
      }
    }
    error = std::error_code(e, std::generic_category());
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = errno;
    // `st` starts zeroed and an existing file has type bits in its mode, so a mode of 0 means that
    // fstat() itself failed.
    const bool stat_failed = !S_ISREG(st.st_mode) && st.st_mode == 0;
    ::close(fd);
    if (kind && !stat_failed) *kind = kind_of(st.st_mode);
    error = std::error_code(stat_failed ? e : EINVAL, std::generic_category());
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // O_TRUNC was withheld from open(), so the emptying is made up for here, once the file is known
  // to be regular.
  if (truncate && ::ftruncate(fd, 0) != 0) {
    error = std::error_code(errno, std::generic_category());
    ::close(fd);
    return -1;
  }
  error.clear();
  return fd;
}

}  // namespace tavro::platform

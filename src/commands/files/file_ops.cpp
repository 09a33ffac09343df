/*
 * Wraps the system calls behind the file commands and returns errors as codes instead of throwing
 * them. write_file_no_follow writes in place, while copy_file_replacing fills a temporary file and
 * renames it as its last step. Both send their bytes through write_all and check the close, since
 * a write error may only show up there.
 */
#include "commands/files/file_ops.h"
#include "platform/regular_file.h"

#include "platform/secure_random.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tavro::files {

namespace fs = std::filesystem;

namespace {

// Reads errno, so call it before any other system call, even a close, can overwrite the value.
std::error_code last_error() { return {errno, std::generic_category()}; }

bool is_dir(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// write may accept only part of the data: if 4 of 10 bytes go out, the next round sends the
// remaining 6. An interrupted call is simply repeated.
std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// An interrupted close counts as done; retrying could close a descriptor that another thread has
// just been given.
std::error_code close_checked(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return last_error();
  return {};
}

}  // namespace

// Tries the folder itself first and climbs only on ENOENT. With only "/a" present, "/a/b/c" fails,
// the recursion makes "/a/b", and the second mkdir makes "c".
std::error_code create_dir_all(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  if (errno != ENOENT) {
    std::error_code ec = last_error();
    return is_dir(path) ? std::error_code{} : ec;
  }
  fs::path parent = path.parent_path();
  // Stops the climb at the root, which is its own parent, and at a relative path with nothing
  // above it.
  if (parent.empty() || parent == path) return {ENOENT, std::generic_category()};
  if (auto ec = create_dir_all(parent)) return ec;
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  // Something may already be there by now: for "/a/b/" the parent step has just made "/a/b". The
  // error is saved before is_dir, whose stat can change errno.
  std::error_code ec = last_error();
  return is_dir(path) ? std::error_code{} : ec;
}

std::error_code remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) == 0) return {};
  return last_error();
}

std::error_code write_file_no_follow(const fs::path& path, std::string_view bytes) {
  // Never waits for a named pipe's reader; only a regular file is written.
  std::error_code open_error;
  int fd = platform::open_regular(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666, open_error);
  if (fd < 0) return open_error;
  std::error_code ec = write_all(fd, bytes);
  std::error_code closed = close_checked(fd);
  // The write error comes first, being the earlier cause.
  return ec ? ec : closed;
}

std::error_code copy_file_replacing(const fs::path& source, const fs::path& destination) {
  // Opened without waiting, so a named pipe in place of the source cannot stall the copy; only
  // regular files are copied.
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return last_error();
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::error_code ec = ::fstat(in, &st) != 0       ? last_error()
                         : S_ISDIR(st.st_mode) ? std::error_code(EISDIR, std::generic_category())
                                               : std::error_code(EINVAL, std::generic_category());
    ::close(in);
    return ec;
  }
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
  fs::path dir = destination.parent_path();
  // In the destination's own folder, so the final rename stays on one file system.
  fs::path temp = dir / ("." + destination.filename().string() + ".copy-" + platform::random_hex(6));
  // O_EXCL refuses a name already in use, and mode 0600 keeps the contents to the owner until the
  // real bits are set.
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    std::error_code ec = last_error();
    ::close(in);
    return ec;
  }
  std::error_code ec;
  char buf[1 << 16];
  while (!ec) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
    } else if (n == 0) {
      break;
    } else {
      ec = write_all(out, std::string_view(buf, static_cast<std::size_t>(n)));
    }
  }
  ::close(in);
  // The mask drops the file type and keeps the mode bits: 0100644 becomes 0644. Done before the
  // rename, so the destination never appears with the temporary mode.
  if (!ec && ::fchmod(out, st.st_mode & 07777) != 0) ec = last_error();
  std::error_code closed = close_checked(out);
  if (!ec) ec = closed;
  if (!ec && ::rename(temp.c_str(), destination.c_str()) != 0) ec = last_error();
  // Covers a failure at any step since the temporary file was created.
  if (ec) ::unlink(temp.c_str());
  return ec;
}

}  // namespace tavro::files

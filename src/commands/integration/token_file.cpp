/*
 * Writes the token to an owner-only temporary file beside the target, then renames it into place,
 * so a reader meets the old file or the complete new one.
 */
#include "commands/integration/token_file.h"

#include "platform/secure_random.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tavro::integration {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }
}  // namespace

void write_token_file(const fs::path& path, const std::string& token) {
  const fs::path folder = path.parent_path();
  // Only a folder created here is restricted to its owner; an existing one keeps its permissions.
  if (!folder.empty() && !fs::exists(folder)) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  const fs::path temp = path.string() + ".tmp-" + platform::random_hex(8);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) fail("cannot create the token file");
  // The mode given to open() passes through the umask; make it exactly owner read and write.
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    // Saved because close and unlink may overwrite errno before fail reads it.
    int e = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = e;
    fail("cannot restrict the token file");
  }
  std::size_t at = 0;
  while (at < token.size()) {
    // A write may be partial: 20 of 36 bytes leave 16 for the next round.
    ssize_t n = ::write(fd, token.data() + at, token.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = e;
      fail("cannot write the token file");
    }
    at += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    errno = e;
    fail("cannot store the token file");
  }
}

// The result is ignored, so a file already gone is no error.
void remove_token_file(const fs::path& path) noexcept { ::unlink(path.c_str()); }

}  // namespace tavro::integration

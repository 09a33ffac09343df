#include "types/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace tavro::types {

namespace {

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

[[noreturn]] void fail(AtomicWriteError::Stage stage, int error, const std::filesystem::path& temporary) {
  ::unlink(temporary.c_str());
  throw AtomicWriteError(stage, system_text(error));
}

void write_all(int fd, std::string_view content) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::system_category());
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Makes the rename itself durable; a folder that cannot be synced changes nothing for readers.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           const std::filesystem::path& temporary) {
  using Stage = AtomicWriteError::Stage;
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw AtomicWriteError(Stage::WriteTemporary, system_text(errno));
  try {
    write_all(fd, content);
  } catch (const std::system_error& e) {
    ::close(fd);
    fail(Stage::WriteTemporary, e.code().value(), temporary);
  }
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    fail(Stage::WriteTemporary, error, temporary);
  }
  if (::close(fd) != 0) fail(Stage::WriteTemporary, errno, temporary);
  if (::rename(temporary.c_str(), target.c_str()) != 0) fail(Stage::Rename, errno, temporary);
  sync_folder(target.parent_path());
}

void write_file_atomically(const std::filesystem::path& target, std::string_view content) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  write_file_atomically(target, content, temporary);
}

}  // namespace tavro::types

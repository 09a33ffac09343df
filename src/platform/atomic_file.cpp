#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tavro::platform {

namespace fs = std::filesystem;

namespace {

// The bits an earlier regular file at `target` has, when there is one.
std::optional<unsigned> existing_mode(const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

void set_mode(TempFile& file, unsigned mode) {
  if (::fchmod(file.fd(), mode) != 0) throw FileStepError(FileStepError::Step::Create, errno);
}

class SourceFile {
 public:
  // Opened without waiting, so a named pipe in place of the source cannot stall the copy.
  explicit SourceFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (fd_ < 0) throw FileStepError(FileStepError::Step::Read, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw FileStepError(FileStepError::Step::Read, errno);
    if (!S_ISREG(st.st_mode)) throw FileStepError(FileStepError::Step::Read, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    mode_ = static_cast<unsigned>(st.st_mode & 07777);
  }
  ~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  unsigned mode() const { return mode_; }

  void copy_to(TempFile& file) {
    static constexpr std::size_t kChunk = 1 << 16;
    auto buffer = std::make_unique<char[]>(kChunk);
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.get(), kChunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw FileStepError(FileStepError::Step::Read, errno);
      if (n == 0) return;
      file.write(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    }
  }

 private:
  int fd_;
  unsigned mode_ = 0644;
};

// Writes `target` through a new temporary file at `temp_path`.
void write_through(const fs::path& temp_path, const fs::path& target, const std::function<void(TempFile&)>& fill,
                   AtomicWriteOptions options) {
  const std::optional<unsigned> mode = options.mode ? options.mode : existing_mode(target);
  TempFile file(temp_path, mode.value_or(0666), {.exclusive = true});
  file.open();
  // The creation mode passes through the umask; a mode asked for or kept is set as it is.
  if (mode) set_mode(file, *mode);
  fill(file);
  file.commit(target, options.durable ? TempFile::Sync::Durable : TempFile::Sync::Unsynced);
}

}  // namespace

void write_file_atomically(const fs::path& target, const std::function<void(TempFile&)>& fill, AtomicWriteOptions options) {
  write_through(unique_temp_path(target), target, fill, options);
}

void write_file_atomically(const fs::path& target, std::string_view content, AtomicWriteOptions options) {
  write_file_atomically(target, [content](TempFile& file) { file.write(content); }, options);
}

void copy_file_atomically(const fs::path& source, const fs::path& target) {
  SourceFile from(source);
  write_file_atomically(target, [&from](TempFile& file) { from.copy_to(file); }, {.mode = from.mode()});
}

void copy_file_atomically(const fs::path& source, const fs::path& target, const fs::path& temp_path) {
  SourceFile from(source);
  // What an earlier run left at the name goes first, so the temporary file is made afresh.
  ::unlink(temp_path.c_str());
  write_through(temp_path, target, [&from](TempFile& file) { from.copy_to(file); }, {.mode = from.mode()});
}

}  // namespace tavro::platform

/*
 * Writes a file under a temporary name and renames it onto its target once complete. The order is
 * open, any number of write calls, then commit; the destructor cleans up whatever was not
 * committed. Two fields carry the state: fd_ is -1 once closed, and opened_ says that the path is
 * still this object's to remove. Failed steps throw FileStepError with the step and its errno. The
 * free functions below make the temporary names, recognise them again and sync a folder.
 */
#include "platform/temp_file.h"

#include "platform/secure_random.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro::platform {

namespace fs = std::filesystem;

namespace {

const char* step_name(FileStepError::Step step) {
  switch (step) {
    case FileStepError::Step::Create: return "create";
    case FileStepError::Step::Write: return "write";
    case FileStepError::Step::Flush: return "flush";
    case FileStepError::Step::Rename: return "rename";
    case FileStepError::Step::Read: return "read";
  }
  return "";
}

std::string error_text(int error) {
  char buf[256];
  // GNU strerror_r answers a pointer that may or may not be `buf`.
  return strerror_r(error, buf, sizeof buf);
}

}  // namespace

FileStepError::FileStepError(Step step, int error)
    : std::runtime_error(std::string("cannot ") + step_name(step) + " the file: " + error_text(error)), step_(step), error_(error) {}

std::string FileStepError::cause() const { return error_text(error_); }

TempFile::TempFile(fs::path path, unsigned mode, TempFileOptions options)
    : path_(std::move(path)), mode_(mode), options_(options) {}

TempFile::~TempFile() {
  // After a successful rename both branches do nothing, because fd_ is -1 and opened_ is false.
  if (options_.keep_on_failure) release();
  else discard();
}

void TempFile::open() {
  const int create = options_.exclusive ? O_CREAT | O_EXCL : O_CREAT | O_TRUNC;
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so the
  // link's target is not written.
  fd_ = ::open(path_.c_str(), O_WRONLY | create | O_CLOEXEC | O_NOFOLLOW, mode_);
  if (fd_ < 0) throw FileStepError(FileStepError::Step::Create, errno);
  // Set only after success: when an exclusive open is refused because the file exists, discard
  // must not remove that other file.
  opened_ = true;
}

void TempFile::write(std::string_view data) {
  const char* at = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, at, left);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so ENOSPC is supplied.
    if (n <= 0) throw FileStepError(FileStepError::Step::Write, n < 0 ? errno : ENOSPC);
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  // Counted once the whole piece is out; a piece that fails midway adds nothing, though part of it
  // may be in the file.
  written_ += data.size();
}

void TempFile::sync() {
  // fsync answers EINVAL for descriptors that do not support syncing, which is not treated as a
  // failure.
  if (fd_ >= 0 && ::fsync(fd_) != 0 && errno != EINVAL) throw FileStepError(FileStepError::Step::Flush, errno);
}

void TempFile::flush_and_close() {
  if (fd_ < 0) return;
  const bool synced = ::fsync(fd_) == 0 || errno == EINVAL;
  // Saved before close, which may overwrite errno.
  const int sync_error = errno;
  // A close interrupted by a signal has still released the descriptor (Linux): never retried.
  const bool closed = ::close(fd_) == 0 || errno == EINTR;
  const int close_error = errno;
  // Cleared before either throw, so that the destructor does not close the same descriptor number
  // again.
  fd_ = -1;
  if (!synced) throw FileStepError(FileStepError::Step::Flush, sync_error);
  if (!closed) throw FileStepError(FileStepError::Step::Flush, close_error);
}

void TempFile::commit(const fs::path& target, Sync sync) {
  if (sync == Sync::Durable) {
    flush_and_close();
  } else if (fd_ >= 0) {
    const bool closed = ::close(fd_) == 0 || errno == EINTR;
    const int close_error = errno;
    fd_ = -1;
    if (!closed) throw FileStepError(FileStepError::Step::Flush, close_error);
  }
  // When the rename fails, opened_ is still true, so the destructor removes the temporary file
  // unless it is to be kept.
  if (::rename(path_.c_str(), target.c_str()) != 0) throw FileStepError(FileStepError::Step::Rename, errno);
  // The temporary name is gone from here on, so a failing folder sync below cannot lead to an
  // unlink.
  opened_ = false;
  if (sync == Sync::Unsynced) return;
  if (const int error = sync_folder(target.parent_path())) throw FileStepError(FileStepError::Step::Flush, error);
}

void TempFile::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  opened_ = false;
}

void TempFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (opened_) ::unlink(path_.c_str());
  opened_ = false;
}

fs::path temp_path_beside(const fs::path& target, std::string_view prefix, std::string_view suffix) {
  fs::path folder = target.parent_path();
  // A bare file name has no parent path; "." keeps the temporary file in the same folder, since
  // rename cannot cross file systems.
  if (folder.empty()) folder = ".";
  return folder / (std::string(prefix) + random_hex(8) + std::string(suffix));
}

fs::path unique_temp_path(const fs::path& target) {
  // "." + name + "." + 16 hex digits + ".tmp" must fit in NAME_MAX (255 bytes).
  constexpr std::size_t kNameRoom = 255 - 1 - 1 - 16 - 4;
  std::string name = target.filename().string();
  // The room is 255 - 22 = 233 bytes; a longer name loses its end, and target_name_of_temp later
  // returns the shortened form.
  if (name.size() > kNameRoom) name.resize(kNameRoom);
  return temp_path_beside(target, "." + name + ".", ".tmp");
}

std::optional<std::string> target_name_of_temp(std::string_view name) {
  constexpr std::size_t kTail = 1 + 16 + 4;  // ".<16 hex digits>.tmp"
  // The shortest match has 23 characters: the leading dot, one character of name and the 21 of the
  // tail.
  if (name.size() < 1 + 1 + kTail || name.front() != '.' || !name.ends_with(".tmp")) return std::nullopt;
  // Takes the dot and the 16 digits, leaving out ".tmp", which was checked above.
  const std::string_view tail = name.substr(name.size() - kTail, 17);
  if (tail.front() != '.' ||
      tail.substr(1).find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return std::nullopt;
  return std::string(name.substr(1, name.size() - 1 - kTail));
}

int sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  // EROFS is accepted as well as EINVAL. The errno is kept in a local because the close that
  // follows may change it.
  const int error = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace tavro::platform

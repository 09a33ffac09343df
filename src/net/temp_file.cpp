/*
 * Writes a file under a temporary path and renames it over its target, reporting a failed create,
 * write, flush or rename as a FileStepError with the errno value. The expected order is open(),
 * any number of write() calls, then commit(). Two fields steer the cleanup: fd_ at -1 means
 * nothing is left to close, and a false opened_ means nothing is left to unlink.
 */
#include "net/temp_file.h"

#include "platform/secure_random.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavro::net {

namespace fs = std::filesystem;

namespace {

const char* step_name(FileStepError::Step step) {
  switch (step) {
    case FileStepError::Step::Create: return "create";
    case FileStepError::Step::Write: return "write";
    case FileStepError::Step::Flush: return "flush";
    case FileStepError::Step::Rename: return "rename";
  }
  return "";
}

}  // namespace

FileStepError::FileStepError(Step step, int error)
    : std::runtime_error(std::string("cannot ") + step_name(step) + " the file: " + std::strerror(error)), step_(step), error_(error) {}

TempFile::TempFile(fs::path path, unsigned mode, TempFileOptions options)
    : path_(std::move(path)), mode_(mode), options_(options) {}

TempFile::~TempFile() {
  // After commit() or release() both branches do nothing.
  if (options_.keep_on_failure) release();
  else discard();
}

void TempFile::open() {
  const int create = options_.exclusive ? O_CREAT | O_EXCL : O_CREAT | O_TRUNC;
  fd_ = ::open(path_.c_str(), O_WRONLY | create | O_CLOEXEC | O_NOFOLLOW, mode_);
  if (fd_ < 0) throw FileStepError(FileStepError::Step::Create, errno);
  opened_ = true;
}

void TempFile::write(std::string_view data) {
  const char* at = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, at, left);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so it is reported as a full disk.
    if (n <= 0) throw FileStepError(FileStepError::Step::Write, n < 0 ? errno : ENOSPC);
    // A write may be partial: if 4 of 10 bytes are taken, the next call offers the other 6.
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  written_ += data.size();
}

void TempFile::sync() {
  // EINVAL means the descriptor does not support syncing, which is not a failed flush.
  if (fd_ >= 0 && ::fsync(fd_) != 0 && errno != EINVAL) throw FileStepError(FileStepError::Step::Flush, errno);
}

void TempFile::flush_and_close() {
  if (fd_ < 0) return;
  const bool synced = ::fsync(fd_) == 0 || errno == EINVAL;
  // Saved now because close() may overwrite errno.
  const int sync_error = errno;
  const bool closed = ::close(fd_) == 0;
  const int close_error = errno;
  // Cleared before the throws, so the destructor cannot close a number that may already belong to
  // another file.
  fd_ = -1;
  if (!synced) throw FileStepError(FileStepError::Step::Flush, sync_error);
  if (!closed) throw FileStepError(FileStepError::Step::Flush, close_error);
}

void TempFile::commit(const fs::path& target) {
  flush_and_close();
  if (::rename(path_.c_str(), target.c_str()) != 0) throw FileStepError(FileStepError::Step::Rename, errno);
  // The temporary name is gone now. When the rename throws instead, the flag stays set and the
  // destructor can still remove the file.
  opened_ = false;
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
  // A bare "a.bin" has an empty parent. Staying in the target's folder matters because rename()
  // cannot cross file systems.
  if (folder.empty()) folder = ".";
  return folder / (std::string(prefix) + platform::random_hex(8) + std::string(suffix));
}

}  // namespace tavro::net

// The one "temporary file beside the target, flush, rename": a download is written under a
// temporary name in the target's folder and takes the target's name only when it is complete and
// on the disk, so the target never holds a partial file and an earlier file there stays whole
// when the download fails. The temporary file is removed unless it was renamed into place or
// kept (release(), or a file made to be kept on failure).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavro::net {

// A step on the local file failed; `error` is the errno value.
class FileStepError : public std::runtime_error {
 public:
  enum class Step { Create, Write, Flush, Rename };
  FileStepError(Step step, int error);
  Step step() const { return step_; }
  int error() const { return error_; }

 private:
  Step step_;
  int error_;
};

struct TempFileOptions {
  // open() refuses a file that is already at the path (O_EXCL) instead of truncating it.
  bool exclusive = false;
  // The end leaves the file where it is instead of removing it (a download that can be picked
  // up or removed by a later step); discard() still removes it.
  bool keep_on_failure = false;
};

class TempFile {
 public:
  // Nothing is created yet. `mode` is the new file's permission bits (before the umask).
  explicit TempFile(std::filesystem::path path, unsigned mode = 0644, TempFileOptions options = {});
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates the file afresh (truncated, never through a symbolic link; refused when it exists and
  // the file is exclusive). Throws FileStepError(Create).
  void open();
  void write(std::string_view data);
  // fsync, keeping the file open. Throws FileStepError(Flush).
  void sync();
  // fsync and close. Throws FileStepError(Flush).
  void flush_and_close();
  // flush_and_close() when still open, then the rename; after it nothing is removed.
  void commit(const std::filesystem::path& target);
  // Closes the file and leaves it where it is.
  void release();
  // Closes and removes the file now.
  void discard();

  bool opened() const { return opened_; }
  int fd() const { return fd_; }
  std::uint64_t written() const { return written_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  unsigned mode_;
  TempFileOptions options_;
  int fd_ = -1;
  bool opened_ = false;  // created (and so removed at the end unless committed or released)
  std::uint64_t written_ = 0;
};

// "<folder>/<prefix><random 16 hex digits><suffix>" in the target's folder ("." for a bare name).
std::filesystem::path temp_path_beside(const std::filesystem::path& target, std::string_view prefix, std::string_view suffix);

}  // namespace tavro::net

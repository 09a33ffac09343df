// The temporary file beside a target that every whole-file write of the back end goes through: a
// file is written under a temporary name in the target's folder and takes the target's name only
// once it is complete and on the disk (written, synced and closed, every step's error checked),
// so the target never holds a partial file and an earlier file there stays whole when the write
// fails. The temporary file is removed unless it was renamed into place or kept (release(), or a
// file made to be kept on failure). Whole texts go through write_file_atomically (atomic_file.h);
// downloads stream into a TempFile of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavro::platform {

// A step on the local file failed; `error` is the errno value. what() is "cannot <step> the
// file: <cause>"; cause() is the system's text alone ("No space left on device").
class FileStepError : public std::runtime_error {
 public:
  enum class Step { Create, Write, Flush, Rename, Read };  // Read: the source of a copy
  FileStepError(Step step, int error);
  Step step() const { return step_; }
  int error() const { return error_; }
  std::string cause() const;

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
  // Throws FileStepError(Write); a write the system takes none of is "No space left on device".
  void write(std::string_view data);
  // fsync, keeping the file open. Throws FileStepError(Flush).
  void sync();
  // fsync and close, each checked (a full disk may first show at either). Throws
  // FileStepError(Flush).
  void flush_and_close();
  // flush_and_close() when still open, the rename, then an fsync of the folder so that the rename
  // itself is on the disk. After the rename nothing is removed; a folder that cannot be synced
  // throws FileStepError(Flush) with the new file in place. Unsynced: the file is closed (checked)
  // and renamed without either fsync: readers still see the old file or the new one whole, but a
  // power loss may lose the new one.
  enum class Sync { Durable, Unsynced };
  void commit(const std::filesystem::path& target, Sync sync = Sync::Durable);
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

// A unique hidden name beside `target` for writing it: ".<name>.<random 16 hex digits>.tmp",
// the name shortened so that the whole stays within the system's limit for one name.
std::filesystem::path unique_temp_path(const std::filesystem::path& target);

// The target's name (as far as unique_temp_path kept it) when `name` is such a temporary name;
// nothing for any other name. Lets a folder's reader tell whose write a leftover belonged to.
std::optional<std::string> target_name_of_temp(std::string_view name);

// fsync of a folder, so that a rename or a new name in it is on the disk. Folders that cannot be
// opened for reading, and file systems that do not sync folders, answer 0; otherwise the errno.
int sync_folder(const std::filesystem::path& folder);

}  // namespace tavro::platform

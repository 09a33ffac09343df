// ffprobe's answers about the files the page asks after, kept for the application's run: the
// thumbnail, the media facts of the task form and of the processing page, and the studio's joins
// all ask ffprobe the same question of the same file, and each ffprobe start costs more than what
// it reads. An answer is kept with the file's stamp (size, modification and change times, device
// and inode) and given again only while the file still has that stamp: a file that changed, or
// another file now at its path, is probed again. Only successful answers are kept, the newest
// kAnswersKept of them. Safe to use from every command thread: callers that ask about the same file
// in the same state while its probe runs wait for that run's answer instead of starting their own.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <string>

namespace tavro::media {

// What identifies one state of a file's content without reading it.
struct FileStamp {
  unsigned long long device = 0, inode = 0, size = 0;
  long long modified_ns = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The file's stamp now (links followed), or nothing when it cannot be read.
std::optional<FileStamp> file_stamp(const std::string& path);

class ProbeAnswers {
 public:
  static constexpr std::size_t kAnswersKept = 256;

  // The answer kept for `path` in its present state, else `probe()`'s, kept when it has one and
  // the file kept its stamp while it ran. `probe` answers nothing for a failed run (which the
  // caller reports); a caller that waited for a run that failed runs `probe` itself, so that each
  // failure reaches its caller in the caller's own words.
  std::optional<std::string> answer(const std::string& path, const std::function<std::optional<std::string>()>& probe);

 private:
  struct Kept {
    std::string path;
    FileStamp stamp;
    std::string text;
  };
  struct Running {
    std::string path;
    FileStamp stamp;
    std::shared_future<std::optional<std::string>> answer;
  };
  std::mutex mutex_;
  std::list<Kept> kept_;  // newest first
  std::list<Running> running_;
};

}  // namespace tavro::media

/*
 * Looks a path up by its file stamp, first among kept answers, then among running probes, and
 * registers a new run when neither matches. The lock covers only the list work: the probe itself
 * and the wait for another caller's run happen outside it, so a slow probe holds up no other file.
 * A finished run withdraws its entry and wakes its waiters before its text is kept.
 */
#include "core/media/probe_answers.h"

#include <sys/stat.h>

namespace tavro::media {

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp s;
  s.device = static_cast<unsigned long long>(st.st_dev);
  s.inode = static_cast<unsigned long long>(st.st_ino);
  s.size = static_cast<unsigned long long>(st.st_size);
  s.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
  s.changed_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1'000'000'000LL + st.st_ctim.tv_nsec;
  return s;
}

std::optional<std::string> ProbeAnswers::answer(const std::string& path,
                                                const std::function<std::optional<std::string>()>& probe) {
  const std::optional<FileStamp> before = file_stamp(path);
  // With no stamp there is no state to match, so this run is neither shared nor kept.
  if (!before) return probe();
  std::promise<std::optional<std::string>> mine;
  std::shared_future<std::optional<std::string>> theirs;
  std::list<Running>::iterator entry;
  {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->path != path) continue;
      if (it->stamp == *before) {
        kept_.splice(kept_.begin(), kept_, it);
        return kept_.front().text;
      }
      kept_.erase(it);  // an answer about an earlier state of the file
      break;
    }
    for (const Running& r : running_)
      if (r.path == path && r.stamp == *before) theirs = r.answer;
    // `entry` is set only when this call probes itself; list iterators stay valid while other
    // callers insert and erase.
    if (!theirs.valid()) entry = running_.insert(running_.end(), {path, *before, mine.get_future().share()});
  }
  if (theirs.valid()) {
    std::optional<std::string> text = theirs.get();
    return text ? text : probe();
  }

  std::optional<std::string> text;
  try {
    text = probe();
  } catch (...) {
    std::lock_guard lock(mutex_);
    running_.erase(entry);
    mine.set_value(std::nullopt);
    throw;
  }
  // A file that vanished during the probe gives no stamp and so counts as changed.
  const bool unchanged = file_stamp(path) == before;
  std::lock_guard lock(mutex_);
  running_.erase(entry);
  mine.set_value(text);
  if (!text || !unchanged) return text;
  // A run for another state of this path may have kept its text meanwhile.
  std::erase_if(kept_, [&](const Kept& k) { return k.path == path; });
  kept_.push_front({path, *before, *text});
  while (kept_.size() > kAnswersKept) kept_.pop_back();
  return text;
}

}  // namespace tavro::media

/*
 * Sorts a job's log text line by line: a line naming the output file is kept for output(), and an
 * FFmpeg line has its frame number passed on to the job.
 */
#include "core/integration/job_log_watch.h"

#include "core/integration/progress_frame.h"

#include <sstream>

namespace tavro::integration {

void JobLogWatch::observe(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind from position 0 matches only at the line's start.
    if (line.rfind(kOutputLinePrefix, 0) == 0) {
      std::lock_guard lock(mutex_);
      output_ = line.substr(std::char_traits<char>::length(kOutputLinePrefix));
    } else if (line.rfind("[FFmpeg] ", 0) == 0) {
      if (auto frame = parse_ffmpeg_progress_frame(line)) job_.report_frame(*frame);
    }
  }
}

std::optional<std::string> JobLogWatch::output() {
  std::lock_guard lock(mutex_);
  return output_;
}

}  // namespace tavro::integration

// What a job's log lines tell the integration service: the file the job wrote (the pipeline's line
// naming its output) and the frames its encoder reached (FFmpeg's status lines, reported to the job's
// client as they come).
#pragma once

#include "core/integration/job_bodies.h"

#include <mutex>
#include <optional>
#include <string>

namespace tavro::integration {

inline constexpr const char* kOutputLinePrefix = "[DEBUG] Output file should be at: ";

class JobLogWatch {
 public:
  explicit JobLogWatch(JobContext& job) : job_(job) {}

  // Reads every line of `text` (one log line, or several joined by newlines).
  void observe(const std::string& text);
  // The output file the last line naming one gave; none before.
  std::optional<std::string> output();

 private:
  JobContext& job_;
  std::mutex mutex_;
  std::optional<std::string> output_;
};

}  // namespace tavro::integration

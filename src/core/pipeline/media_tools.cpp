#include "core/pipeline/media_tools.h"

#include "core/pipeline/pipeline_error.h"
#include "platform/regular_file.h"

#include <system_error>

namespace tavro::pipeline {

process::ChildCommand PathMediaTools::ffmpeg_command() const {
  process::ChildCommand c("ffmpeg");
  c.no_window().time_limit(std::chrono::hours(12));
  return c;
}

process::ChildCommand PathMediaTools::ffprobe_command() const {
  process::ChildCommand c("ffprobe");
  c.no_window().time_limit(std::chrono::minutes(2));
  return c;
}

std::string ffmpeg_file_arg(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos)
    throw PipelineError("a path must not contain control characters (found U+0000)");
  if (auto kind = platform::non_regular_kind(path)) throw PipelineError(platform::not_regular_text(path, *kind));
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return "file:" + (ec ? path : absolute).lexically_normal().string();
}

}  // namespace tavro::pipeline

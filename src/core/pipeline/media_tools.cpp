#include "core/pipeline/media_tools.h"

#include <system_error>

namespace tavro::pipeline {

process::ChildCommand PathMediaTools::ffmpeg_command() const {
  process::ChildCommand c("ffmpeg");
  c.no_window();
  return c;
}

process::ChildCommand PathMediaTools::ffprobe_command() const {
  process::ChildCommand c("ffprobe");
  c.no_window();
  return c;
}

std::string ffmpeg_file_arg(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return "file:" + (ec ? path : absolute).lexically_normal().string();
}

}  // namespace tavro::pipeline

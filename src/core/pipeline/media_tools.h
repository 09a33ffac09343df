// How the pipeline starts FFmpeg and ffprobe: the prepared commands come from the media tools'
// locator (the runtime's FFmpeg when installed), behind this seam so that tests and the job
// bodies choose the implementation.
#pragma once

#include "platform/process/child_command.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tavro::pipeline {

class MediaTools {
 public:
  virtual ~MediaTools() = default;
  // Commands without arguments, ready for the caller's arguments.
  virtual process::ChildCommand ffmpeg_command() const = 0;
  virtual process::ChildCommand ffprobe_command() const = 0;
};

// FFmpeg and ffprobe found through PATH under their bare names.
class PathMediaTools final : public MediaTools {
 public:
  process::ChildCommand ffmpeg_command() const override;
  process::ChildCommand ffprobe_command() const override;
};

// `tools` whose FFmpeg and ffprobe join `group`, so that a cancel ends them and after it the job
// starts none.
std::shared_ptr<const MediaTools> grouped_media_tools(std::shared_ptr<const MediaTools> tools,
                                                      std::shared_ptr<process::JobGroup> group);

// A local path as FFmpeg and ffprobe must receive it: "file:" and the absolute path, so that no
// file name is read as an option or a protocol. A path that exists and is no regular file (a named
// pipe, a device) throws PipelineError "<path> is a named pipe, not a regular file".
std::string ffmpeg_file_arg(const std::filesystem::path& path);

}  // namespace tavro::pipeline

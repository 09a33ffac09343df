/*
 * Builds the FFmpeg and ffprobe commands and the file arguments given to them. PathMediaTools sets
 * the window and time limits, and the grouped wrapper passes each request to the tools it wraps
 * and joins the resulting command to a job group.
 */
#include "core/pipeline/media_tools.h"

#include "core/pipeline/pipeline_error.h"
#include "platform/process/job_group.h"
#include "platform/regular_file.h"

#include <system_error>

namespace tavro::pipeline {

process::ChildCommand PathMediaTools::ffmpeg_command() const {
  process::ChildCommand c("ffmpeg");
  // The limit is a last resort against a hung child: half a day leaves room for a long encode,
  // while a probe gets two minutes.
  c.no_window().time_limit(std::chrono::hours(12));
  return c;
}

process::ChildCommand PathMediaTools::ffprobe_command() const {
  process::ChildCommand c("ffprobe");
  c.no_window().time_limit(std::chrono::minutes(2));
  return c;
}

namespace {

// Shares ownership of the wrapped tools and of the group, so both stay valid as long as a caller
// holds the wrapper.
class GroupedMediaTools final : public MediaTools {
 public:
  GroupedMediaTools(std::shared_ptr<const MediaTools> inner, std::shared_ptr<process::JobGroup> group)
      : inner_(std::move(inner)), group_(std::move(group)) {}
  process::ChildCommand ffmpeg_command() const override { return inner_->ffmpeg_command().join(group_); }
  process::ChildCommand ffprobe_command() const override { return inner_->ffprobe_command().join(group_); }

 private:
  std::shared_ptr<const MediaTools> inner_;
  std::shared_ptr<process::JobGroup> group_;
};

}  // namespace

std::shared_ptr<const MediaTools> grouped_media_tools(std::shared_ptr<const MediaTools> tools,
                                                      std::shared_ptr<process::JobGroup> group) {
  return std::make_shared<GroupedMediaTools>(std::move(tools), std::move(group));
}

std::string ffmpeg_file_arg(const std::filesystem::path& path) {
  // Program arguments end at the first NUL, so a path holding one would name a different, shorter
  // path to the child.
  if (path.native().find('\0') != std::string::npos)
    throw PipelineError("a path must not contain control characters (found U+0000)");
  if (auto kind = platform::non_regular_kind(path)) throw PipelineError(platform::not_regular_text(path, *kind));
  std::error_code ec;
  // When no absolute form can be had, the path is used as given; the "file:" prefix still keeps a
  // leading dash from being read as an option.
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return "file:" + (ec ? path : absolute).lexically_normal().string();
}

}  // namespace tavro::pipeline

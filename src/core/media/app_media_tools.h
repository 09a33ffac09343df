// FFmpeg and ffprobe as this application's media-tool locator prepares them, behind the seam the
// pipeline's steps (the sound re-mux among them) start their children through.
#pragma once

#include "core/media/media_host.h"

#include "core/pipeline/media_tools.h"

namespace tavro::media {

class AppMediaTools final : public pipeline::MediaTools {
 public:
  // `app` may be null (the locator then searches without the executable's folder); it must outlive this.
  explicit AppMediaTools(const MediaHost* app) : app_(app) {}
  process::ChildCommand ffmpeg_command() const override;
  process::ChildCommand ffprobe_command() const override;

 private:
  const MediaHost* app_;
};

}  // namespace tavro::media

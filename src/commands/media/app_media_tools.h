// FFmpeg and ffprobe as this application's media-tool locator prepares them, behind the seam the
// pipeline's steps (the sound re-mux among them) start their children through.
#pragma once

#include "core/pipeline/media_tools.h"

namespace tavro::surface {
struct AppHandle;
}

namespace tavro::media {

class AppMediaTools final : public pipeline::MediaTools {
 public:
  // `app` may be null (the locator then searches without the executable's folder); it must outlive this.
  explicit AppMediaTools(const surface::AppHandle* app) : app_(app) {}
  process::ChildCommand ffmpeg_command() const override;
  process::ChildCommand ffprobe_command() const override;

 private:
  const surface::AppHandle* app_;
};

}  // namespace tavro::media

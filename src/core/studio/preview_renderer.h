// One studio preview frame at a timeline time: the visible segment is cut to a short window around
// the matching source time, rendered with its effects by the run executor, and one still is taken
// from the rendered clip (by a taker started beside the render, when the context offers one). A
// warm session per effect chain remembers the last clip, so a repeated request for the same window
// answers from it without rendering.
#pragma once

#include "core/studio/run_executor.h"
#include "core/studio/studio_service.h"
#include "types/studio_requests.h"
#include "types/studio_results.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavro::studio {

inline constexpr const char* kPreviewFfmpegParams =
    "-vf scale=ceil(iw/2)*2:ceil(ih/2)*2 -c:v libx264 -preset ultrafast -g 1 -keyint_min 1 -sc_threshold 0 -crf 24 "
    "-pix_fmt yuv420p";

// Stills of the studio preview kept in the preview frame folder; older ones are removed.
inline constexpr std::size_t kKeptPreviewStills = 256;

// A still taker started before its clip is rendered, so that its start-up runs beside the render.
class EarlyStill {
 public:
  virtual ~EarlyStill() = default;
  // Hands over the rendered clip: the still's path, or nothing when none came out (the still is
  // then taken from the file the usual way).
  virtual std::optional<std::string> take(const std::string& clip) = 0;
};

struct PreviewContext {
  StudioService& studio;
  StudioRunContext run;
  // Sends one "ffmpeg-log" line; never throws.
  std::function<void(const std::string&)> log;
  // Takes a still at `seconds` into `video`; answers its path or throws.
  std::function<std::string(const std::string& video, double seconds)> extract_frame;
  // The time of the video's last frame (nothing when unknown); a still asked for past it takes it.
  std::function<std::optional<double>(const std::string& video)> last_frame;
  // Starts taking a still at `seconds` into a clip about to be rendered; optional, and nothing
  // when it cannot start.
  std::function<std::unique_ptr<EarlyStill>(double seconds)> start_still;
};

// Throws std::runtime_error with the failure text.
types::RenderStudioPreviewResult render_studio_preview(const PreviewContext& context,
                                                       const types::RenderStudioPreviewRequest& request);

// Removes all but the `keep` newest "frame_*.jpg" files of `folder`; never throws.
void trim_preview_stills(const std::filesystem::path& folder, std::size_t keep);

}  // namespace tavro::studio

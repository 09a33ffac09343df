// Preview stills and clips of a source video, written into the private preview folder.
//
// A still is taken with a two-step seek: the input seek lands up to 0.6 s before the time, the
// output seek decodes the rest, so the frame taken is the one at the time. A command that makes no
// file fails: a time past the end of the video is an error, while a time at the video's very end
// (after its last frame but within its duration) gives the last frame.
#pragma once

#include "core/media/media_host.h"

#include "types/media_tool_args.h"

#include <string>
#include <vector>

namespace tavro::media {

struct SeekSplit {
  std::string input;   // "9.400"
  std::string output;  // "0.600"
};
SeekSplit split_seek(double timestamp);

// Each answers the path of the new file, or throws MediaError: "Input video not found",
// "Invalid timestamp", "Invalid preview window" (clip), "Failed to create preview directory: ...",
// or the command's prefix ("Preview frame extraction failed: ", "Processed preview extraction
// failed: ", "Preview clip extraction failed: ") with the cause.
std::string extract_preview_frame(const MediaHost* app, const std::string& input_path, double timestamp);
// The still of extract_preview_frame() from a clip whose every frame is a key frame (the studio
// preview's rendered windows): one input seek lands on the frame itself, so nothing before it is
// decoded. The same frame, file name and errors.
std::string extract_key_frame_clip_still(const MediaHost* app, const std::string& clip_path, double timestamp);
std::string extract_processed_preview_frame(const MediaHost* app, const std::string& input_path,
                                            double timestamp, const std::vector<types::PreviewEffectStep>& effects);
std::string extract_preview_clip(const MediaHost* app, const std::string& input_path, double timestamp,
                                 double window_seconds);

}  // namespace tavro::media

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
// The still of extract_preview_frame() from an MP4 the studio preview rendered itself (its index
// in place): one exact input seek lands on the key frame before the time and decodes from there,
// every frame a key frame in a window with effects, so nothing before the frame is decoded in
// vain. The same frame, file name and errors.
std::string extract_rendered_clip_still(const MediaHost* app, const std::string& clip_path, double timestamp);
std::string extract_processed_preview_frame(const MediaHost* app, const std::string& input_path,
                                            double timestamp, const std::vector<types::PreviewEffectStep>& effects);
std::string extract_preview_clip(const MediaHost* app, const std::string& input_path, double timestamp,
                                 double window_seconds);

}  // namespace tavro::media

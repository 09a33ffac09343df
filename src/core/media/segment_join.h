// Cutting time ranges out of source clips and joining them, in list order, into one file.
//
// One segment is first tried as a stream copy straight into the output; the copy is kept only
// when it holds the asked span (a copy starts at the key frame before the start, so it may hold
// earlier frames) and passes the output checks. Everything else takes the general road: each
// segment is re-encoded into a private workspace, brought to the first segment's frame size,
// frame rate and audio layout when the sources differ, checked, and joined by stream copy.
// The workspace is removed on every way out.
#pragma once

#include "core/media/media_host.h"

#include "core/media/ffprobe_document.h"
#include "types/media_tool_args.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::media {

// What the checks take from one ffprobe document.
struct SegmentStreamInfo {
  std::string video_codec;
  std::string pix_fmt;
  std::optional<std::string> audio_codec;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double duration = 0;  // the format section's
  // Also compared before a join: a copy join of different rates or audio layouts breaks playback.
  std::string frame_rate;  // the video stream's r_frame_rate text
  std::optional<double> video_duration;
  std::string audio_sample_rate;
  std::uint32_t audio_channels = 0;
};

// Answers `output_path` unchanged, or throws MediaError with the failure text.
std::string extract_and_concat_segments(const MediaHost* app, const std::vector<types::VideoSegment>& segments,
                                        const std::string& output_path);

// The argument checks ("No segments provided", "Segment N has invalid timestamps", ...), segment by
// segment. `admit`, when given, passes each clip path through the caller's file-access check after
// that segment's time checks and before its file checks, and its answer replaces the clip path.
using ClipAdmission = std::function<std::string(const std::string&)>;
void validate_video_segments(std::vector<types::VideoSegment>& segments, const ClipAdmission& admit = {});

// Reads a document into the record; throws std::runtime_error with "Failed to parse ffprobe JSON:
// ..." or "No video stream found".
SegmentStreamInfo probe_video_stream_info(std::string_view ffprobe_json);

// Empty when the pieces can be joined by stream copy, else the failure text.
std::optional<std::string> segment_streams_mismatch(const std::vector<std::pair<std::string, SegmentStreamInfo>>& pieces);

// The concat demuxer's list: one "file '<path>'" line per piece, backslashes turned into "/",
// quotes escaped as '\''.
// With `video_durations` (one per path, or none), each file line is followed by its "duration": the
// next piece then starts where this one's video ends, so audio a little longer than its video (an
// encoder's last frame) cannot push the later video out of step.
std::string concat_list_text(const std::vector<std::string>& paths,
                             const std::vector<std::optional<double>>& video_durations = {});

}  // namespace tavro::media

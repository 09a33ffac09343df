// Resuming a stopped item frame by frame. The partial output's frames are counted; the source is
// cut, without loss, from the first source frame whose output the partial does not hold; after the
// job ran on that tail, the partial's frames and the tail's are joined and given the source's sound,
// so the result holds the frames of an uninterrupted run, in order and in step with the audio.
//
// Output frames per source frame come from the two files' frame rates (2 for a 2x interpolation,
// 1 for an upscale): a partial that ends inside a group of frames made from one source frame keeps
// only the whole groups.
#pragma once

#include "base/json/json_types.h"
#include "core/pipeline/media_tools.h"
#include "types/resource_limits.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavro::jobs {

// The video frames of `file` (its first video stream's packets, read without decoding); 0 when
// it has none or cannot be read.
std::uint64_t count_video_frames(const pipeline::MediaTools& tools, const std::filesystem::path& file);

struct ResumeTail {
  std::uint64_t source_frame = 0;    // the first source frame of the tail
  std::uint64_t partial_frames = 0;  // frames the partial holds
  std::uint64_t kept_frames = 0;     // of those, the ones the result keeps
  double start_seconds = 0;          // the tail's start in the source
};

// Output frames and the source frames they are made from, as a reduced fraction; 1:1 when the
// rates cannot be read.
struct FrameRatio {
  std::uint64_t output = 1;
  std::uint64_t source = 1;
};
FrameRatio frame_ratio(const std::string& output_rate, const std::string& source_rate);

// Where a partial of `partial_frames` frames lets the tail start, for a source of `source_frames`
// frames (0: unknown): whole groups of the ratio only, and always at least one source frame left.
ResumeTail resume_point(std::uint64_t partial_frames, FrameRatio ratio, std::uint64_t source_frames);

// Writes the source's picture from the resume point to its end into `clip` (Matroska, FFV1 video,
// no sound: the join adds the source's). Throws std::runtime_error "Failed to cut the resume tail: <cause>" when the
// partial holds no whole group of frames or FFmpeg fails.
ResumeTail cut_resume_tail(const pipeline::MediaTools& tools, const std::filesystem::path& source,
                           const std::filesystem::path& partial, const std::filesystem::path& clip);

struct JoinPiece {
  std::filesystem::path path;
  std::optional<std::uint64_t> frames;  // only the first frames; all without
};

// The pieces as a join request lists them: [{"path": "...", "frames": 120}, ...], "frames" left out
// (or not a whole number) for all of a piece's frames. Throws std::runtime_error "expected a list",
// or "every piece needs a path" for an entry that is not an object with a text "path".
std::vector<JoinPiece> read_join_pieces(const nlohmann::ordered_json& list);

// The encoding options of the join: the job's FFmpeg output parameters as the job's encoder
// takes them, without their video filters (the pieces' frames went through those already); H.264
// without parameters.
std::vector<std::string> join_encoding_args(const std::optional<std::string>& ffmpeg_params);

// Joins the pieces' video frames in order into `output`, encoded with `ffmpeg_params` (the
// item's job's own, so the result is encoded as an uninterrupted run's is; the container follows
// the output's extension), and adds the sound of `audio_source` as a finished run's re-mux does.
// The output is written under a temporary name and put in place only when complete. Throws
// std::runtime_error "Failed to join the resumed output: <cause>".
void join_resumed_output(const pipeline::MediaTools& tools, const std::vector<JoinPiece>& pieces,
                         const std::optional<std::filesystem::path>& audio_source, types::AudioMode audio_mode,
                         const std::filesystem::path& output,
                         const std::optional<std::string>& ffmpeg_params = std::nullopt);

}  // namespace tavro::jobs

// The studio run's own FFmpeg and ffprobe work: cutting a segment's source range into an
// intermediate clip, probing a clip, and joining the finished segment files into the output.
// Every child is started from `tools`, whose commands belong to the run's group, so that a cancel
// ends them. Each operation throws std::runtime_error with its failure text.
#pragma once

#include "platform/process/path_ledger.h"

#include "core/pipeline/media_tools.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::studio {

// What a segment's cut carries besides its video.
enum class CutAudio {
  None,        // no audio stream
  FromSource,  // the source's first audio stream, padded with silence to the video's length
  Silence,     // a silent track, so that the joined file keeps one continuous audio stream
};

// The audio of every cut and of the joined output: 48 kHz stereo AAC.
inline constexpr const char* kStudioAudioRate = "48000";

// Re-encodes [start, start + duration) of `source` with x264 (ultrafast, crf 18) into `output`.
// `few_frames`: the cut of a preview window, a handful of frames wanted at once. x264 then splits
// each frame among its threads instead of filling a pipeline of frames first, which only pays
// over a longer cut; and the file's index comes first, so that it can be read front to back.
void extract_studio_segment_clip(const pipeline::MediaTools& tools, const std::string& source, double start,
                                 double duration, const std::filesystem::path& output, CutAudio audio,
                                 bool few_frames = false);

// Width and height of the first video stream ("WxH" from ffprobe, both above 0).
std::pair<std::uint32_t, std::uint32_t> probe_video_dimensions(const pipeline::MediaTools& tools,
                                                               const std::filesystem::path& file);
// Reads ffprobe's "WxH" answer; nothing unless both numbers are above 0.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_dimensions(const std::string& trimmed);

// The time of the last video frame, counted from the first (seconds); nothing when unreadable.
std::optional<double> last_frame_time(const pipeline::MediaTools& tools, const std::filesystem::path& file);

// Whether the file has an audio stream.
bool has_audio_stream(const pipeline::MediaTools& tools, const std::string& file);

// The stream facts two files must share to be joined without re-encoding.
struct JoinFacts {
  std::string video_codec, pix_fmt, frame_rate, time_base;
  std::uint32_t width = 0, height = 0;
  std::string audio_codec, audio_rate, audio_channels;  // empty without audio
  bool operator==(const JoinFacts&) const = default;
};
JoinFacts probe_join_facts(const pipeline::MediaTools& tools, const std::filesystem::path& file);

// The concat list line of one file: backslashes written as "/", each "'" as "'\''".
std::string concat_list_line(const std::string& path);
// "<name>.concat.txt" for "<name>.<ext>", "<name>.concat.txt" for a name without extension.
std::filesystem::path concat_list_name(const std::filesystem::path& output);

// How a join went.
struct JoinOutcome {
  bool reencoded = false;
};

// Joins `files` in order into `output`. Files whose streams all match are joined by stream copy;
// otherwise, or when the copy fails, they are re-encoded to the first file's size and rate (x264
// veryfast, crf 18; audio AAC). FFmpeg writes beside the output under a temporary name that is
// renamed into place only once the file checks out, so a failed or cancelled join leaves nothing
// under the output's name; with `partials`, the temporary name is listed in the run's partial-output
// ledger meanwhile, so that a kill leaves it to the next start. The concat list is written into
// `work_dir` and removed.
JoinOutcome concat_studio_segments(const pipeline::MediaTools& tools, const std::vector<std::filesystem::path>& files,
                                   const std::filesystem::path& output, const std::filesystem::path& work_dir,
                                   const process::LedgerPlace& partials = {});

}  // namespace tavro::studio

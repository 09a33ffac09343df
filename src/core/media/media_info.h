// Media facts of a file for the interface: resolution, frame rate, duration, codecs, bit rate,
// size and container as display texts, with the numbers behind them; and ffprobe's JSON document
// for other checks.
#pragma once

#include "core/media/media_host.h"

#include "core/media/ffprobe_document.h"

#include "base/json/json_types.h"
#include "platform/process/run_to_completion.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::media {

struct MediaInfoRaw {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double fps = 0;
  double duration_seconds = 0;
  std::string codec_name;
  std::string pixel_format;
};

// An audio or subtitle stream of the file, as the page lists what an output will carry.
struct MediaTrack {
  std::string type;   // "audio" or "subtitle"
  std::string codec;  // upper case, "UNKNOWN" without a name
  std::optional<std::string> language;
  std::optional<std::string> title;
  std::optional<std::uint32_t> channels;  // audio only
};

struct MediaInfo {
  std::string resolution;
  std::string frame_rate;
  std::string duration;
  std::string codec;
  std::string bitrate;
  std::string audio_codec;
  std::string file_size;
  std::string container;
  MediaInfoRaw raw;
  std::vector<MediaTrack> tracks;
};

// The body of get_media_info (also the integration service's media query). Throws
// MediaError with "Failed to execute ffprobe: ...", "ffprobe command failed",
// "Failed to parse ffprobe output: ...", "Failed to parse JSON: ..." or "No video stream found".
MediaInfo probe_media_info(const MediaHost* app, const std::string& file_path);

// Builds the record from ffprobe's JSON text (same failure texts as the parsing steps above). The
// container is the format name (of ffprobe's comma-separated list) that matches the file's
// extension, else the first: an .mp4 file is "MP4", not "MOV".
MediaInfo build_media_info(std::string_view ffprobe_json, std::string_view file_path = {});

// ffprobe's run for the document ("-show_format -show_streams") of a file. With a host, the answer
// it kept for the file as it is now stands in for the run (a successful exit with the same text),
// and a new successful answer is kept. Throws what starting the tool throws.
process::ChildOutput ffprobe_document_output(const MediaHost* app, const std::string& file_path);

// ffprobe's JSON text for a file (ffprobe_document_output's). Throws MediaError with "Failed to execute ffprobe: ...",
// "ffprobe failed for <path>" or "Invalid ffprobe output: ...".
std::string run_ffprobe_json(const MediaHost* app, const std::string& file_path);

// The JSON forms, keys in their fixed order; numbers that are not finite are written as null.
nlohmann::ordered_json write_media_info(const MediaInfo& info);
nlohmann::ordered_json write_media_info_raw(const MediaInfoRaw& raw);
// The tracks as a list of {type, codec, language?, title?, channels?}.
nlohmann::ordered_json write_media_tracks(const std::vector<MediaTrack>& tracks);

}  // namespace tavro::media

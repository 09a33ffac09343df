// ffprobe's JSON document ("-print_format json -show_format -show_streams") as the media commands
// read it. One tolerant reader serves the media facts, the thumbnails and the segment checks:
// members not listed are ignored, optional members may be null or absent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::media {

struct FfprobeStream {
  std::string codec_type;                   // required
  std::string codec_name;                   // "" when absent
  std::optional<std::uint32_t> width, height;
  std::optional<std::string> r_frame_rate;  // "30000/1001"
  std::optional<std::string> avg_frame_rate;
  std::optional<std::string> pix_fmt;
  std::optional<std::string> duration;      // seconds as ffprobe writes them
  std::optional<std::string> sample_rate;   // audio
  std::optional<std::uint32_t> channels;    // audio
  std::map<std::string, std::string> tags;  // text tags only
};

struct FfprobeFormat {
  std::optional<std::string> duration, size, bit_rate, format_name;
};

struct FfprobeOutput {
  std::vector<FfprobeStream> streams;  // required
  FfprobeFormat format;                // required
};

// Reads the document; also accepts [streams, format]. Throws std::runtime_error with the reader's
// message ("missing field `streams`", "invalid type: string \"x\", expected u32", or the syntax
// fault with its position).
// `complete` false reads documents of selected sections ("-show_format" alone, "-show_entries"):
// a missing stream list or format section then reads as empty.
FfprobeOutput parse_ffprobe_output(std::string_view text, bool complete = true);

// The first stream whose codec_type is exactly `type`.
const FfprobeStream* first_stream(const FfprobeOutput& doc, std::string_view type);

// A rate written as "N/D": N/D, 0 for a zero denominator, nothing when it does not read.
std::optional<double> parse_rate(const std::optional<std::string>& text);

}  // namespace tavro::media

// ffprobe's JSON document ("-print_format json -show_format -show_streams") as the media commands
// read it: the shared record reader's media-information set (types/ffprobe_output.h) serves the
// media facts, the thumbnails, the frame rates, the alpha checks and the segment checks.
#pragma once

#include "types/ffprobe_output.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavro::media {

using FfprobeStream = types::FfprobeStream;
using FfprobeFormat = types::FfprobeFormat;
using FfprobeOutput = types::FfprobeOutput;

// Reads the document. Throws json::ReadError with the reader's message and its position
// ("missing field `streams` at line 1 column 13").
// `complete` false reads documents of selected sections ("-show_format" alone, "-show_entries"):
// a missing stream list or format section then reads as empty.
FfprobeOutput parse_ffprobe_output(std::string_view text, bool complete = true);

// The first stream whose codec_type is exactly `type`.
const FfprobeStream* first_stream(const FfprobeOutput& doc, std::string_view type);

// A rate written as "N/D": N/D, 0 for a zero denominator, nothing when it does not read.
std::optional<double> parse_rate(const std::optional<std::string>& text);

}  // namespace tavro::media

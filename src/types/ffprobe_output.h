// ffprobe's JSON report ("-print_format json -show_format -show_streams") in two record sets over
// the same document shape: the media-information set (what the media commands read: media facts,
// thumbnails, frame rates, alpha checks, segment checks) and the narrower segment-check set. Each set reads only its own keys; any other key is passed over, whatever it
// holds. Both sets name themselves FfprobeOutput, FfprobeFormat and FfprobeStream in errors.
// Nothing here is written.
#pragma once

#include "json/record_reader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

// Container facts, as texts exactly as ffprobe prints them; a number in their place is refused.
struct FfprobeFormat {
  std::optional<std::string> duration;  // seconds, "12.345000"
  std::optional<std::string> size;      // bytes
  std::optional<std::string> bit_rate;  // bits per second
  std::optional<std::string> format_name;
  bool operator==(const FfprobeFormat&) const = default;
};

struct FfprobeStream {
  std::string codec_type;  // "video", "audio", ...
  std::string codec_name;  // empty when absent
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> r_frame_rate;  // "30000/1001"
  std::optional<std::string> pix_fmt;
  std::optional<std::string> avg_frame_rate;
  std::optional<std::string> duration;     // seconds as ffprobe writes them
  std::optional<std::string> sample_rate;  // audio
  std::optional<std::uint32_t> channels;   // audio
  std::map<std::string, std::string> tags;  // the text tags; tags of other kinds are passed over
  bool operator==(const FfprobeStream&) const = default;
};

struct FfprobeOutput {
  std::vector<FfprobeStream> streams;
  FfprobeFormat format;
  bool operator==(const FfprobeOutput&) const = default;
};

// A report of selected sections ("-show_format" alone, "-show_entries"): the stream list and the
// format section may be absent (then empty).
struct FfprobeSections {
  std::vector<FfprobeStream> streams;
  FfprobeFormat format;
  bool operator==(const FfprobeSections&) const = default;
};

struct SegmentFfprobeFormat {
  std::optional<std::string> duration;
  bool operator==(const SegmentFfprobeFormat&) const = default;
};

struct SegmentFfprobeStream {
  std::string codec_type;
  std::string codec_name;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> pix_fmt;
  bool operator==(const SegmentFfprobeStream&) const = default;
};

struct SegmentFfprobeOutput {
  std::vector<SegmentFfprobeStream> streams;
  SegmentFfprobeFormat format;
  bool operator==(const SegmentFfprobeOutput&) const = default;
};

// Readers of JSON text (ffprobe's whole standard output for the two document readers); each
// throws json::ReadError and keeps nothing of a failed read.
FfprobeOutput parse_ffprobe_output(std::string_view text);
FfprobeSections parse_ffprobe_sections(std::string_view text);
FfprobeFormat parse_ffprobe_format(std::string_view text);
FfprobeStream parse_ffprobe_stream(std::string_view text);
SegmentFfprobeOutput parse_segment_ffprobe_output(std::string_view text);
SegmentFfprobeFormat parse_segment_ffprobe_format(std::string_view text);
SegmentFfprobeStream parse_segment_ffprobe_stream(std::string_view text);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::FfprobeFormat> {
  static const RecordSpec<types::FfprobeFormat>& spec();
};
template <>
struct RecordTraits<types::FfprobeStream> {
  static const RecordSpec<types::FfprobeStream>& spec();
};
template <>
struct RecordTraits<types::FfprobeOutput> {
  static const RecordSpec<types::FfprobeOutput>& spec();
};
template <>
struct RecordTraits<types::FfprobeSections> {
  static const RecordSpec<types::FfprobeSections>& spec();
};
template <>
struct RecordTraits<types::SegmentFfprobeFormat> {
  static const RecordSpec<types::SegmentFfprobeFormat>& spec();
};
template <>
struct RecordTraits<types::SegmentFfprobeStream> {
  static const RecordSpec<types::SegmentFfprobeStream>& spec();
};
template <>
struct RecordTraits<types::SegmentFfprobeOutput> {
  static const RecordSpec<types::SegmentFfprobeOutput>& spec();
};

}  // namespace tavro::json

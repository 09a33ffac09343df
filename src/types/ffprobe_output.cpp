/*
 * Reads the JSON that ffprobe prints into typed records, in three forms that share one reader.
 * FfprobeOutput wants both streams and format, FfprobeSections accepts either one missing, and the
 * Segment records take fewer fields. Each parse_ function names a record type; the reader finds
 * its spec in RecordTraits, and the spec's table leads on to the nested stream and format records.
 * A stream parsed alone therefore follows the same table as one inside a whole output.
 */
#include "types/ffprobe_output.h"

namespace tavro::types {

namespace {

// Text tags only: a tag of another kind, and a tags member that is no object, are passed over.
std::map<std::string, std::string> read_text_tags(const json::View& v) {
  std::map<std::string, std::string> tags;
  // Returning the empty map here keeps a tags value of the wrong kind from failing the whole
  // stream.
  if (v.kind() != json::Kind::Object) return tags;
  v.for_each_member([&](std::string_view key, const json::View& value) {
    // From {"language": "eng", "track": 5} only language is kept. Assignment lets the later of two
    // equal text tags win, while a later tag of another kind leaves the earlier text in place. The
    // key is a view, so the map gets its own copy.
    if (value.kind() == json::Kind::String) tags[std::string(key)] = value.text();
  });
  return tags;
}

// In the array form duration, size and format_name may be left off; bit_rate may not.
using F = FfprobeFormat;
constexpr json::Field<F> kFormatFields[] = {
    json::optional<&F::duration>("duration"),
    json::optional<&F::size>("size"),
    json::optional_element<&F::bit_rate>("bit_rate"),
    json::optional<&F::format_name>("format_name"),
};

using S = FfprobeStream;
// Only codec_type is required, so one table serves video streams, which have a size and frame
// rate, and audio streams, which have channels and a sample rate. In the array form the
// optional_element members must still have their place.
constexpr json::Field<S> kStreamFields[] = {
    json::required<&S::codec_type>("codec_type"),
    json::defaulted<&S::codec_name>("codec_name"),
    json::optional_element<&S::width>("width"),
    json::optional_element<&S::height>("height"),
    json::optional_element<&S::r_frame_rate>("r_frame_rate"),
    json::optional_element<&S::pix_fmt>("pix_fmt"),
    json::optional<&S::avg_frame_rate>("avg_frame_rate"),
    json::optional<&S::duration>("duration"),
    json::optional<&S::sample_rate>("sample_rate"),
    json::optional<&S::channels>("channels"),
    json::defaulted<&S::tags, &read_text_tags>("tags"),
};

using O = FfprobeOutput;
constexpr json::Field<O> kOutputFields[] = {
    json::required<&O::streams>("streams"),
    json::required<&O::format>("format"),
};

using FS = FfprobeSections;
// Both keys are defaulted, so the output of a run that printed only one section still reads:
// {"format": {}} gives no streams and a format with nothing set.
constexpr json::Field<FS> kSectionsFields[] = {
    json::defaulted<&FS::streams>("streams"),
    json::defaulted<&FS::format>("format"),
};

using SF = SegmentFfprobeFormat;
// Unlike duration in kFormatFields, this one may not be left off in the array form.
constexpr json::Field<SF> kSegmentFormatFields[] = {
    json::optional_element<&SF::duration>("duration"),
};

using SS = SegmentFfprobeStream;
// Frame rates, audio properties and tags have no entry here, so they are not kept even when
// ffprobe prints them.
constexpr json::Field<SS> kSegmentStreamFields[] = {
    json::required<&SS::codec_type>("codec_type"),
    json::defaulted<&SS::codec_name>("codec_name"),
    json::optional_element<&SS::width>("width"),
    json::optional_element<&SS::height>("height"),
    json::optional_element<&SS::pix_fmt>("pix_fmt"),
};

using SO = SegmentFfprobeOutput;
constexpr json::Field<SO> kSegmentOutputFields[] = {
    json::required<&SO::streams>("streams"),
    json::required<&SO::format>("format"),
};

}  // namespace

FfprobeOutput parse_ffprobe_output(std::string_view text) { return json::read_from_text<FfprobeOutput>(text); }
FfprobeSections parse_ffprobe_sections(std::string_view text) { return json::read_from_text<FfprobeSections>(text); }
FfprobeFormat parse_ffprobe_format(std::string_view text) { return json::read_from_text<FfprobeFormat>(text); }
FfprobeStream parse_ffprobe_stream(std::string_view text) { return json::read_from_text<FfprobeStream>(text); }
SegmentFfprobeOutput parse_segment_ffprobe_output(std::string_view text) { return json::read_from_text<SegmentFfprobeOutput>(text); }
SegmentFfprobeFormat parse_segment_ffprobe_format(std::string_view text) { return json::read_from_text<SegmentFfprobeFormat>(text); }
SegmentFfprobeStream parse_segment_ffprobe_stream(std::string_view text) { return json::read_from_text<SegmentFfprobeStream>(text); }

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::FfprobeFormat>& RecordTraits<types::FfprobeFormat>::spec() {
  static const RecordSpec<types::FfprobeFormat> spec{"FfprobeFormat", types::kFormatFields};
  return spec;
}
const RecordSpec<types::FfprobeStream>& RecordTraits<types::FfprobeStream>::spec() {
  static const RecordSpec<types::FfprobeStream> spec{"FfprobeStream", types::kStreamFields};
  return spec;
}
const RecordSpec<types::FfprobeOutput>& RecordTraits<types::FfprobeOutput>::spec() {
  static const RecordSpec<types::FfprobeOutput> spec{"FfprobeOutput", types::kOutputFields};
  return spec;
}
const RecordSpec<types::FfprobeSections>& RecordTraits<types::FfprobeSections>::spec() {
  // The name given is "FfprobeOutput", the same as the full record's, so a message that carries it
  // does not tell the two apart. The Segment specs below share the names of their fuller
  // counterparts in the same way.
  static const RecordSpec<types::FfprobeSections> spec{"FfprobeOutput", types::kSectionsFields};
  return spec;
}
const RecordSpec<types::SegmentFfprobeFormat>& RecordTraits<types::SegmentFfprobeFormat>::spec() {
  static const RecordSpec<types::SegmentFfprobeFormat> spec{"FfprobeFormat", types::kSegmentFormatFields};
  return spec;
}
const RecordSpec<types::SegmentFfprobeStream>& RecordTraits<types::SegmentFfprobeStream>::spec() {
  static const RecordSpec<types::SegmentFfprobeStream> spec{"FfprobeStream", types::kSegmentStreamFields};
  return spec;
}
const RecordSpec<types::SegmentFfprobeOutput>& RecordTraits<types::SegmentFfprobeOutput>::spec() {
  static const RecordSpec<types::SegmentFfprobeOutput> spec{"FfprobeOutput", types::kSegmentOutputFields};
  return spec;
}

}  // namespace tavro::json

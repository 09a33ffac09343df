// ffprobe's JSON report in the media-information set and the segment-check set.
#include "types/ffprobe_output.h"

#include "text_case.h"

namespace tavro::types {
namespace {

using testing::expect_text_errors;
using testing::text_error;
using testing::TextCase;
using testing::without_position;

// Written by ffprobe 5.1 for a generated H.264/AAC clip (nested disposition and tag objects).
TEST(TypesFfprobeOutput, RealReportReadsInBothSets) {
  // One text goes through both parsers, so the fields they share must agree, and keys that neither
  // set knows must be skipped in both.
  std::string text = testing::fixture("ffprobe_h264_aac.json");
  FfprobeOutput media = parse_ffprobe_output(text);
  ASSERT_EQ(media.streams.size(), 2u);
  const FfprobeStream& video = media.streams[0];
  // The extra parentheses keep the commas inside the braces and template arguments from being
  // split into separate macro arguments.
  EXPECT_EQ((std::tuple{video.codec_type, video.codec_name, video.width, video.height, video.r_frame_rate, video.pix_fmt}),
            (std::tuple{std::string("video"), std::string("h264"), std::optional<std::uint32_t>(320),
                        std::optional<std::uint32_t>(240), std::optional<std::string>("30000/1001"),
                        std::optional<std::string>("yuv420p")}));
  EXPECT_EQ(video.avg_frame_rate, "30000/1001");
  EXPECT_EQ(media.streams[1].sample_rate, "44100");
  EXPECT_EQ(media.streams[1].codec_type, "audio");
  EXPECT_EQ(media.streams[1].codec_name, "aac");
  // An audio stream has no width in the report, and the field stays empty instead of becoming 0.
  EXPECT_FALSE(media.streams[1].width);
  // Duration, size and bit rate remain text just as reported. Converting them is left to the code
  // that uses them.
  EXPECT_EQ(media.format, (FfprobeFormat{"0.501000", "11852", "189253", "mov,mp4,m4a,3gp,3g2,mj2"}));

  SegmentFfprobeOutput segment = parse_segment_ffprobe_output(text);
  ASSERT_EQ(segment.streams.size(), 2u);
  // The segment set keeps five stream fields, with width and height as numbers and the rest as
  // text.
  EXPECT_EQ(segment.streams[0], (SegmentFfprobeStream{"video", "h264", 320, 240, "yuv420p"}));
  EXPECT_EQ(segment.format.duration, "0.501000");
}

TEST(TypesFfprobeOutput, TolerancesOfTheMediaSet) {
  // Both sections must be present, but either may be empty: no stream is required, and no format
  // field is.
  FfprobeOutput empty = parse_ffprobe_output(R"({"streams":[],"format":{}})");
  EXPECT_TRUE(empty.streams.empty());
  EXPECT_EQ(empty.format, FfprobeFormat{});
  FfprobeOutput nulls = parse_ffprobe_output(
      R"({"format":{"duration":null,"size":null,"bit_rate":null,"format_name":null},)"
      R"("streams":[{"codec_type":"data","width":null,"height":null,"r_frame_rate":null,"pix_fmt":null,"tags":{"a":[{"b":{}}]}}]})");
  // Nulls read the same as absent fields, so the stream equals one with nothing but its codec_type
  // set. The nested tag value is not text and leaves no entry behind.
  EXPECT_EQ(nulls.streams[0], (FfprobeStream{.codec_type = "data"}));
  EXPECT_EQ(parse_ffprobe_format(R"({"duration":"12.345000"})").duration, "12.345000");
  // The largest unsigned 32-bit value is accepted; 4294967296, one higher, is among the refused
  // reports below.
  EXPECT_EQ(parse_ffprobe_stream(R"({"codec_type":"video","width":4294967295})").width, 4294967295u);

  // Array forms: format_name, and codec_name, may be left off; the rest may not.
  EXPECT_EQ(parse_ffprobe_format(R"(["1.0","2","3"])"), (FfprobeFormat{"1.0", "2", "3", {}}));
  // Six elements are enough for a stream of eleven fields: the null fills the r_frame_rate place,
  // and the fields after pix_fmt fall back to their defaults.
  EXPECT_EQ(parse_ffprobe_stream(R"(["video","h264",1,2,null,"yuv420p"])"), (FfprobeStream{.codec_type = "video", .codec_name = "h264", .width = 1, .height = 2, .pix_fmt = "yuv420p"}));
  // The outer record may be an array too, with the streams first and the format second.
  EXPECT_EQ(parse_ffprobe_output(R"([[["audio","aac",null,null,null,null]],[null,null,null]])").streams[0].codec_name, "aac");
}

TEST(TypesFfprobeOutput, RefusedReports) {
  // Several rows leave out `format` but still report the bad stream, because a missing field is
  // only noticed once the object ends. In the array rows the reported length is the place of the
  // first element that cannot be left off, not the number given: ["video"] holds one element and
  // reports 2, since codec_name at place 1 has a default. An absent codec_name is fine, but a null
  // one is refused.
  const TextCase cases[] = {
      {"{}", "missing field `streams`"},
      {R"({"streams":[]})", "missing field `format`"},
      {R"({"streams":null,"format":{}})", "invalid type: null, expected a sequence"},
      {R"({"streams":[],"format":null})", "invalid type: null, expected struct FfprobeFormat"},
      {R"({"streams":[{"codec_name":"h264"}],"format":{}})", "missing field `codec_type`"},
      {R"({"streams":[{"Codec_type":"video"}],"format":{}})", "missing field `codec_type`"},
      {R"({"streams":[{"codec_type":"video","codec_name":null}],"format":{}})", "invalid type: null, expected a string"},
      {R"({"streams":[{"codec_type":null}],"format":{}})", "invalid type: null, expected a string"},
      {R"({"streams":[{"codec_type":"video","width":"1920"}]})", "invalid type: string \"1920\", expected u32"},
      {R"({"streams":[{"codec_type":"video","width":1920.0}]})", "invalid type: floating point `1920.0`, expected u32"},
      {R"({"streams":[{"codec_type":"video","width":1.92e3}]})", "invalid type: floating point `1920.0`, expected u32"},
      {R"({"streams":[{"codec_type":"video","height":-1}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"streams":[{"codec_type":"video","height":4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"streams":[{"codec_type":"video","r_frame_rate":30}]})", "invalid type: integer `30`, expected a string"},
      {R"({"streams":[{"codec_type":"video","pix_fmt":0}]})", "invalid type: integer `0`, expected a string"},
      {R"({"streams":[],"format":{"duration":12.5}})", "invalid type: floating point `12.5`, expected a string"},
      {R"({"streams":[],"format":{"size":11852}})", "invalid type: integer `11852`, expected a string"},
      {R"({"streams":[],"format":{"bit_rate":189253}})", "invalid type: integer `189253`, expected a string"},
      {R"({"streams":[],"format":{"format_name":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"streams":[],"format":{"duration":"1","duration":"2"}})", "duplicate field `duration`"},
      {R"({"streams":[],"format":["1","2"]})", "invalid length 2, expected struct FfprobeFormat with 4 elements"},
      {R"({"streams":[],"format":[]})", "invalid length 2, expected struct FfprobeFormat with 4 elements"},
      {R"({"streams":[["video"]],"format":{}})", "invalid length 2, expected struct FfprobeStream with 11 elements"},
      {R"({"streams":[[]],"format":{}})", "invalid length 0, expected struct FfprobeStream with 11 elements"},
      {R"([[]])", "invalid length 1, expected struct FfprobeOutput with 2 elements"},
      {"{\"streams\":[],\"format\":{}}\n[warning] x", "trailing characters"},
      {"", "EOF while parsing a value"},
  };
  expect_text_errors(parse_ffprobe_output, cases);
}

TEST(TypesFfprobeOutput, AudioFactsTextTagsAndSelectedSections) {
  // Tags are filtered, not checked: of the four, the number and the nested object are dropped
  // without an error and the two texts stay.
  FfprobeStream audio = parse_ffprobe_stream(
      R"({"codec_type":"audio","avg_frame_rate":"0/0","duration":"1.5","sample_rate":"48000","channels":2,)"
      R"("tags":{"language":"eng","alpha_mode":"1","count":3,"nested":{"a":"b"}}})");
  // The rate is kept as text, so "0/0" is carried along and never divided here.
  EXPECT_EQ(audio.avg_frame_rate, "0/0");
  EXPECT_EQ(audio.duration, "1.5");
  EXPECT_EQ(audio.sample_rate, "48000");
  EXPECT_EQ(audio.channels, 2u);
  EXPECT_EQ(audio.tags, (std::map<std::string, std::string>{{"alpha_mode", "1"}, {"language", "eng"}}));
  // Even a `tags` value that is not an object gives an empty map instead of refusing the stream.
  // Other fields of the wrong type, such as `channels` below, do refuse it.
  EXPECT_TRUE(parse_ffprobe_stream(R"({"codec_type":"data","tags":"odd"})").tags.empty());

  // Selected sections: either part may be absent, but what is there reads like the whole report.
  EXPECT_EQ(parse_ffprobe_sections(R"({"format":{"duration":"2.0"}})").format.duration, "2.0");
  EXPECT_TRUE(parse_ffprobe_sections(R"({"format":{"duration":"2.0"}})").streams.empty());
  // The `programs` key is skipped as unknown, and the absent format is left at its defaults.
  EXPECT_EQ(parse_ffprobe_sections(R"({"programs":[],"streams":[{"codec_type":"video"}]})").streams.size(), 1u);
  // Leaving out a section is the only thing relaxed here: wrong types, a null codec_name and a
  // repeated section give the same errors as in the whole report.
  const TextCase cases[] = {
      {R"({"streams":[{"codec_type":"video","channels":"2"}]})", "invalid type: string \"2\", expected u32"},
      {R"({"streams":[{"codec_type":"video","codec_name":null}]})", "invalid type: null, expected a string"},
      {R"({"streams":[],"streams":[]})", "duplicate field `streams`"},
      {R"({"format":{"duration":2}})", "invalid type: integer `2`, expected a string"},
  };
  expect_text_errors(parse_ffprobe_sections, cases);
}

TEST(TypesFfprobeOutput, SegmentSetIgnoresTheMediaSetsKeys) {
  // One text with several values that have the wrong type for the media set: a numeric
  // r_frame_rate, bit_rate and size, and a list as format_name. The segment set does not know
  // these keys, so it skips their values unread.
  const char* odd = R"({"streams":[{"codec_type":"video","r_frame_rate":30,"width":8}],"format":{"duration":"2.0","bit_rate":900,"size":1,"format_name":[]}})";
  // Only the first of the wrong values is reported, since the media parser stops at the stream's
  // frame rate before it reaches the format.
  EXPECT_EQ(without_position(text_error(parse_ffprobe_output, odd)), "invalid type: integer `30`, expected a string");
  SegmentFfprobeOutput s = parse_segment_ffprobe_output(odd);
  EXPECT_EQ(s.streams[0].width, 8u);
  EXPECT_EQ(s.format.duration, "2.0");

  // The segment format has a single field, so an array of one null is complete and leaves the
  // duration empty.
  EXPECT_EQ(parse_segment_ffprobe_format(R"([null])").duration, std::nullopt);
  EXPECT_EQ(parse_segment_ffprobe_stream(R"(["audio","aac",null,null,null])").codec_name, "aac");
  // The error texts use the same struct names as the media set, without "Segment". Where the array
  // forms fail, the element count tells the two apart: 1 instead of 4 for the format and 5 instead
  // of 11 for a stream. Four stream elements are refused because pix_fmt, the fifth, has no
  // default in array form.
  const TextCase cases[] = {
      {"{}", "missing field `streams`"},
      {R"({"streams":[],"format":{"duration":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"streams":[],"format":[]})", "invalid length 0, expected struct FfprobeFormat with 1 element"},
      {R"({"streams":[["video","h264",1,2]],"format":{}})", "invalid length 4, expected struct FfprobeStream with 5 elements"},
      {R"({"streams":[["video"]],"format":{}})", "invalid length 2, expected struct FfprobeStream with 5 elements"},
      {R"({"streams":[],"format":7})", "invalid type: integer `7`, expected struct FfprobeFormat"},
      {"[[]]", "invalid length 1, expected struct FfprobeOutput with 2 elements"},
      {"null", "invalid type: null, expected struct FfprobeOutput"},
  };
  expect_text_errors(parse_segment_ffprobe_output, cases);
}

}  // namespace
}  // namespace tavro::types

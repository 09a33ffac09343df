// Command arguments decoded by the record readers: a failed read rejects the call with the
// shell's argument error around the reader's text, before any command body runs.
#include "commands/surface/command_args.h"
#include "types/custom_model_classification.h"
#include "types/media_tool_args.h"
#include "types/upscaling_request.h"

#include "json/document.h"

#include <gtest/gtest.h>

namespace tavro::types {
namespace {

// Turns JSON text into a call. The text is parsed here, before arg_error enters its try block, so
// a malformed literal fails the test with a parse error and is never mistaken for an argument
// error.
surface::CommandCall call(const std::string& name, const std::string& payload) {
  surface::CommandCall c;
  c.name = name;
  c.payload = json::parse(payload);
  return c;
}

// Runs decode on arguments built from the call and gives back the text of the ArgError, or "no
// error" when it returns normally. CommandArgs is built inside the try, so an ArgError from its
// constructor counts as well. Other exception types pass through and fail the test.
std::string arg_error(const surface::CommandCall& c, const std::function<void(const surface::CommandArgs&)>& decode) {
  try {
    decode(surface::CommandArgs(c));
  } catch (const surface::ArgError& e) {
    return e.what();
  }
  return "no error";
}

TEST(TypesCommandArgs, ReaderTextsReachTheArgumentError) {
  // The decoded record is thrown away, because these checks compare only the error text.
  auto upscaling = [](const surface::CommandArgs& a) { a.record<UpscalingRequest>("request", read_upscaling_request); };
  EXPECT_EQ(arg_error(call("run_upscaling", R"({"request":{}})"), upscaling),
            "invalid args `request` for command `run_upscaling`: missing field `input_file`");
  // The wrapper stays the same while the reader's part changes: an empty object gets as far as its
  // missing field, but the number 5 is refused before any field is looked at.
  EXPECT_EQ(arg_error(call("run_upscaling", R"({"request":5})"), upscaling),
            "invalid args `request` for command `run_upscaling`: invalid type: integer `5`, expected struct UpscalingRequest");
  auto segments = [](const surface::CommandArgs& a) {
    a.record<std::vector<VideoSegment>>("segments", read_video_segment_list);
  };
  // The array itself is accepted and its element is refused, so the text names VideoSegment and
  // not a list.
  EXPECT_EQ(arg_error(call("extract_and_concat_segments", R"({"segments":[true]})"), segments),
            "invalid args `segments` for command `extract_and_concat_segments`: invalid type: boolean `true`, expected "
            "struct VideoSegment");

  // The optional classification: absent or null gives none, anything else is read.
  surface::CommandCall none = call("update_custom_model_classification", R"({"classification":null})");
  EXPECT_FALSE(surface::CommandArgs(none).optional_record<CustomModelClassification>("classification",
                                                                                    read_custom_model_classification));
  auto classification = [](const surface::CommandArgs& a) {
    a.optional_record<CustomModelClassification>("classification", read_custom_model_classification);
  };
  // The command name in the text comes from the call, not from the reader, so the same record can
  // be read for different commands.
  EXPECT_EQ(arg_error(call("import_custom_model", R"({"classification":"x"})"), classification),
            "invalid args `classification` for command `import_custom_model`: invalid type: string \"x\", expected struct "
            "CustomModelClassification");
}

// Paths and names holding a control character are refused whole: the system would cut them at a NUL.
TEST(TypesCommandArgs, PathsAndNamesRefuseControlCharacters) {
  struct Case {
    const char* key;
    std::string value;
    bool refused;
  };
  // Values with a NUL need an explicit length, since building a string from a plain literal stops
  // at the first NUL: "a\0b" without the 3 would be just "a" and test nothing. The `content` row
  // holds a NUL and still passes, so the refusal depends on the key. The accented file name shows
  // that bytes above 0x7F are not taken for control characters, while 0x7F itself is.
  const std::vector<Case> cases{
      {"itemId", std::string("a\0b", 3), true},  {"outputPath", "out\n.mp4", true}, {"inputPath", "x\x7f", true},
      {"path", "/tmp/\x1b[31m", true},           {"to", std::string("\0", 1), true}, {"outputDir", "/v\t", true},
      {"inputPath", "/v/caf\xC3\xA9 clip.mp4", false}, {"content", std::string("{\"a\":\"\0\"}", 9), false},
      {"url", "https://example.com/a b", false},
  };
  for (const auto& c : cases) {
    surface::CommandCall call_of;
    call_of.name = "cap_output_fps";
    // The payload is built as a value instead of being parsed from text, so the raw control bytes
    // reach the arguments without JSON escapes.
    call_of.payload = surface::Json::object({{c.key, c.value}});
    const std::string got = arg_error(call_of, [&](const surface::CommandArgs& a) { a.text(c.key); });
    // rfind with position 0 matches only at the start, so a result of 0 means the text begins with
    // this prefix. The prefix stops after "U+00" because the last two digits differ from row to
    // row.
    if (c.refused)
      EXPECT_EQ(got.rfind(std::string("invalid args `") + c.key + "` for command `cap_output_fps`: a path or name must not "
                          "contain control characters (found U+00",
                          0),
                0u)
          << got;
    else
      EXPECT_EQ(got, "no error") << c.key;
  }
  // Only the second path is bad, yet the whole list is refused, and the text names the key without
  // saying which element failed. The length 5 keeps the "ad" that follows the NUL.
  surface::CommandCall list;
  list.name = "add_recent_projects";
  list.payload = surface::Json::object({{"paths", surface::Json::array({"/ok", std::string("/b\0ad", 5)})}});
  EXPECT_EQ(arg_error(list, [](const surface::CommandArgs& a) { a.texts("paths"); }),
            "invalid args `paths` for command `add_recent_projects`: a path or name must not contain control characters "
            "(found U+0000)");
  surface::CommandCall optional;
  optional.name = "x";
  optional.payload = surface::Json::object({{"audioFile", "a\x01"}});
  // The optional reader applies the check too once a value is present. Only the fact of an error
  // is tested here, not its wording.
  EXPECT_NE(arg_error(optional, [](const surface::CommandArgs& a) { a.optional_text("audioFile"); }), "no error");
}

}  // namespace
}  // namespace tavro::types

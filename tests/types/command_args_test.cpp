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

shell::CommandCall call(const std::string& name, const std::string& payload) {
  shell::CommandCall c;
  c.name = name;
  c.payload = json::parse(payload);
  return c;
}

std::string arg_error(const shell::CommandCall& c, const std::function<void(const shell::CommandArgs&)>& decode) {
  try {
    decode(shell::CommandArgs(c));
  } catch (const shell::ArgError& e) {
    return e.what();
  }
  return "no error";
}

TEST(TypesCommandArgs, ReaderTextsReachTheArgumentError) {
  auto upscaling = [](const shell::CommandArgs& a) { a.record<UpscalingRequest>("request", read_upscaling_request); };
  EXPECT_EQ(arg_error(call("run_upscaling", R"({"request":{}})"), upscaling),
            "invalid args `request` for command `run_upscaling`: missing field `input_file`");
  EXPECT_EQ(arg_error(call("run_upscaling", R"({"request":5})"), upscaling),
            "invalid args `request` for command `run_upscaling`: invalid type: integer `5`, expected struct UpscalingRequest");
  auto segments = [](const shell::CommandArgs& a) {
    a.record<std::vector<VideoSegment>>("segments", read_video_segment_list);
  };
  EXPECT_EQ(arg_error(call("extract_and_concat_segments", R"({"segments":[true]})"), segments),
            "invalid args `segments` for command `extract_and_concat_segments`: invalid type: boolean `true`, expected "
            "struct VideoSegment");

  // The optional classification: absent or null gives none, anything else is read.
  shell::CommandCall none = call("update_custom_model_classification", R"({"classification":null})");
  EXPECT_FALSE(shell::CommandArgs(none).optional_record<CustomModelClassification>("classification",
                                                                                    read_custom_model_classification));
  auto classification = [](const shell::CommandArgs& a) {
    a.optional_record<CustomModelClassification>("classification", read_custom_model_classification);
  };
  EXPECT_EQ(arg_error(call("import_custom_model", R"({"classification":"x"})"), classification),
            "invalid args `classification` for command `import_custom_model`: invalid type: string \"x\", expected struct "
            "CustomModelClassification");
}

}  // namespace
}  // namespace tavro::types

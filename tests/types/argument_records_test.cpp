// The small argument records: engine build, transfers, model classification, media-tool lists.
#include "types/custom_model_classification.h"
#include "types/engine_build_options.h"
#include "types/media_tool_args.h"
#include "types/transfer_params.h"

#include "read_case.h"

namespace tavro::types {
namespace {

using testing::ErrorCase;
using testing::error_of;
using testing::expect_errors;

TEST(TypesBuildEngineOptions, DefaultsAndErrors) {
  // The keys optimization_level, workspace_size, int4, cudnn and custom_args_override are not
  // fields of the record and are ignored, so the result equals one with defaults in the remaining
  // places.
  BuildEngineOptions o = read_build_engine_options(json::parse(
      R"({"onnx_path":"m.onnx","width":1920,"height":1080,"fp16":true,"optimization_level":3,"workspace_size":4096,)"
      R"("int4":false,"cudnn":true,"custom_args_override":"--x"})"));
  EXPECT_EQ(o, (BuildEngineOptions{"m.onnx", "", 1920, 1080, true, "", {}}));
  // A record may also be an array in field order. The last two elements are left out here and take
  // their defaults.
  EXPECT_EQ(read_build_engine_options(json::parse(R"(["m","",1,2,false])")), (BuildEngineOptions{"m", "", 1, 2, false, "", {}}));
  // A default covers an absent value, not a null one: null in the second place is an error.
  EXPECT_EQ(error_of(read_build_engine_options, R"(["m",null,1,2,false])"), "invalid type: null, expected a string");
  EXPECT_EQ(read_build_engine_options(json::parse(R"({"onnx_path":"m","width":1,"height":2,"fp16":false,"extra_args":["--a"]})"))
                .extra_args,
            std::vector<std::string>{"--a"});
  // A wrong type is reported when its key is read, before missing fields are looked for, so
  // {"width":1920.5} does not complain about onnx_path. The number in "invalid length" is the
  // position, from 0, of the first required element that is absent: in ["m"] the second element
  // has a default, so the missing width at position 2 is named.
  const ErrorCase cases[] = {
      {R"({"onnx_path":"m","width":1,"height":2})", "missing field `fp16`"},
      {R"({"width":1,"height":2})", "missing field `onnx_path`"},
      {R"({"width":1920.5})", "invalid type: floating point `1920.5`, expected u32"},
      {R"({"width":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"extra_args":"--a"})", "invalid type: string \"--a\", expected a sequence"},
      {R"({"extra_args":null})", "invalid type: null, expected a sequence"},
      {R"({"timing_cache":null})", "invalid type: null, expected a string"},
      {R"(["m"])", "invalid length 2, expected struct BuildEngineOptions with 7 elements"},
      {R"(["m","e",1,2])", "invalid length 4, expected struct BuildEngineOptions with 7 elements"},
  };
  expect_errors(read_build_engine_options, cases);
}

TEST(TypesTransferParams, PutAndGet) {
  // For content_type, null means the same as leaving it out, in contrast to the defaulted strings
  // of the engine options.
  EXPECT_EQ(read_r2_stream_put_params(json::parse(R"({"upload_url":"u","local_path":"l","content_type":null})")),
            (R2StreamPutParams{"u", "l", std::nullopt}));
  EXPECT_EQ(read_r2_stream_put_params(json::parse(R"(["u","l"])")), (R2StreamPutParams{"u", "l", std::nullopt}));
  const ErrorCase put[] = {
      {R"({"content_type":"video/mp4"})", "missing field `upload_url`"},
      {R"({"upload_url":"u","local_path":"l","content_type":5})", "invalid type: integer `5`, expected a string"},
  };
  expect_errors(read_r2_stream_put_params, put);
  // Keys may come in any order, and an unknown key is skipped together with its nested value.
  EXPECT_EQ(read_r2_stream_get_params(json::parse(R"({"dest_path":"a","download_url":"u","zzz":[1,{"a":null}]})")),
            (R2StreamGetParams{"u", "a"}));
  // {"dest_path":5} fails on the type although download_url is missing as well. With both fields
  // missing, download_url is named, as it is the first in field order. In ["u"] the element at
  // position 1 is the absent one.
  const ErrorCase get[] = {
      {R"({"dest_path":5})", "invalid type: integer `5`, expected a string"},
      {R"({"dest_path":"a"})", "missing field `download_url`"},
      {"{}", "missing field `download_url`"},
      {"5", "invalid type: integer `5`, expected struct R2StreamGetParams"},
      {R"(["u"])", "invalid length 1, expected struct R2StreamGetParams with 2 elements"},
  };
  expect_errors(read_r2_stream_get_params, get);
}

TEST(TypesCustomModelClassification, OptionalListAndArrayForm) {
  EXPECT_EQ(read_custom_model_classification(json::parse(R"({"operationType":"upscaling","engine":"esrgan","compatibleBackends":null})")),
            (CustomModelClassification{"upscaling", "esrgan", std::nullopt}));
  EXPECT_EQ(read_custom_model_classification(json::parse(R"(["x","y",["trt","cpu"]])")).compatible_backends,
            (std::vector<std::string>{"trt", "cpu"}));
  // In the array form the list may be null, but its place must be there: ["x","y"] is an error
  // below.
  EXPECT_FALSE(read_custom_model_classification(json::parse(R"(["x","y",null])")).compatible_backends);
  // The snake_case key operation_type is unknown and ignored, so the error is a missing
  // operationType, not a bad key. A list with one wrong element fails as a whole.
  const ErrorCase cases[] = {
      {R"({"operation_type":"upscaling","engine":"e"})", "missing field `operationType`"},
      {R"({"compatibleBackends":["trt",1]})", "invalid type: integer `1`, expected a string"},
      {R"(["x","y"])", "invalid length 2, expected struct CustomModelClassification with 3 elements"},
      {"\"x\"", "invalid type: string \"x\", expected struct CustomModelClassification"},
  };
  expect_errors(read_custom_model_classification, cases);
}

TEST(TypesMediaToolArgs, EffectStepLists) {
  // Objects and arrays may be mixed within one list. In ["upscaling","2x"] the second element is
  // the scale, and the four after it may be left out.
  auto steps = read_preview_effect_step_list(json::parse(R"([{"type":"descale"},{"type":"descale","descaleHeight":720},
      {"type":"sharpening","sharpness":1},["upscaling","2x"]])"));
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_FALSE(steps[0].descale_height);
  EXPECT_EQ(steps[1].descale_height, 720u);
  // The input holds the integer 1, which is accepted where a floating point number is expected.
  EXPECT_EQ(steps[2].sharpness, 1.0);
  EXPECT_EQ(steps[3].scale, "2x");
  EXPECT_TRUE(read_preview_effect_step_list(json::parse("[]")).empty());
  // The reverse is not accepted: 720.0 is refused for a whole number field although it has no
  // fraction. A negative integer has the right type but is out of range, hence "invalid value" and
  // not "invalid type". An empty inner array lacks its first element, so the length is 0.
  const ErrorCase cases[] = {
      {"{}", "invalid type: map, expected a sequence"},
      {R"(["sharpening"])", "invalid type: string \"sharpening\", expected struct PreviewEffectStep"},
      {R"([{"type":"descale","descaleHeight":720.0}])", "invalid type: floating point `720.0`, expected u32"},
      {R"([{"type":"descale","descaleHeight":-1}])", "invalid value: integer `-1`, expected u32"},
      {R"([{"type":"upscaling","scale":2}])", "invalid type: integer `2`, expected a string"},
      {R"([[]])", "invalid length 0, expected struct PreviewEffectStep with 6 elements"},
  };
  expect_errors(read_preview_effect_step_list, cases);
}

TEST(TypesMediaToolArgs, VideoSegmentLists) {
  // The keys id, order and label are not part of the record and are dropped. The integers in the
  // array form become the times 1.0 and 2.0.
  auto segs = read_video_segment_list(
      json::parse(R"([{"startTime":0,"endTime":2.5,"originalIndex":1,"clipPath":"a.mp4","id":"x","order":3,"label":"l"},[1,2,0,"b"]])"));
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0], (VideoSegment{0.0, 2.5, 1, "a.mp4"}));
  EXPECT_EQ(segs[1], (VideoSegment{1.0, 2.0, 0, "b"}));
  // Reading stops at the first error. In [true,{}] the empty object is not reached, and of two
  // wrong types clipPath is reported and endTime is not. Where startTime and clipPath are both
  // missing, startTime is named, as it comes first in field order. In the last case a good first
  // segment does not save the list: the bad second one fails the whole read.
  const ErrorCase cases[] = {
      {R"([true,{}])", "invalid type: boolean `true`, expected struct VideoSegment"},
      {R"([{"startTime":null}])", "invalid type: null, expected f64"},
      {R"([{"startTime":0,"originalIndex":0,"clipPath":"a"}])", "missing field `endTime`"},
      {R"([{"endTime":1,"originalIndex":0}])", "missing field `startTime`"},
      {R"([{"originalIndex":-1}])", "invalid value: integer `-1`, expected usize"},
      {R"([{"originalIndex":1.0}])", "invalid type: floating point `1.0`, expected usize"},
      {R"([{"originalIndex":"1"}])", "invalid type: string \"1\", expected usize"},
      {R"([{"clipPath":5,"endTime":"x"}])", "invalid type: integer `5`, expected a string"},
      {R"([[0,1,-1,"a"]])", "invalid value: integer `-1`, expected usize"},
      {R"([{"startTime":0,"endTime":1,"originalIndex":0,"clipPath":"a"},{"startTime":"x"}])",
       "invalid type: string \"x\", expected f64"},
  };
  expect_errors(read_video_segment_list, cases);
}

}  // namespace
}  // namespace tavro::types

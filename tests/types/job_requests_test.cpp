// The four job requests, resource limits and the two enumerations.
#include "types/cain_trt_request.h"
#include "types/effect_request.h"
#include "types/restoration_request.h"
#include "types/upscaling_request.h"

#include "read_case.h"

namespace tavro::types {
namespace {

using testing::ErrorCase;
using testing::expect_errors;

// These are the eight members that have no default, in record order. The braces are left off so
// that upscaling() can append further members.
const char* kUpscalingRequired =
    R"("input_file":"in.mp4","output_dir":"out","dimensions":[1920,1080],"scale":2,"engine":"esrgan-ncnn",)"
    R"("model":"m","ffmpeg_params":"-crf 18","extension":".mp4")";

// Extra members go after the required ones. When an extra repeats a required name, the later value
// replaces the earlier one in the parsed object, which lets a test override engine without
// building a new request.
Json upscaling(const std::string& extra = "") {
  return json::parse("{" + std::string(kUpscalingRequired) + (extra.empty() ? "" : "," + extra) + "}");
}

TEST(TypesResourceLimits, FormsDefaultsAndErrors) {
  // Every limit has a default, so both empty forms are valid and equal.
  EXPECT_EQ(read_resource_limits(json::parse("{}")), ResourceLimits{});
  EXPECT_EQ(read_resource_limits(json::parse("[]")), ResourceLimits{});
  EXPECT_EQ(read_resource_limits(json::parse(R"({"cpu_priority":"high","vram_limit_pct":50,"ram_limit_mb":8192})")),
            (ResourceLimits{CpuPriority::High, 50, 8192}));
  // An enumeration value may also be written as an object with a single member, the variant's
  // name, whose value must be null.
  EXPECT_EQ(read_resource_limits(json::parse(R"({"cpu_priority":{"low":null}})")).cpu_priority, CpuPriority::Low);
  // The camel-case name is not recognised and is skipped, so the priority stays at Normal. A
  // percentage of 150 is accepted: the reader checks the type and width of the number, not whether
  // it makes sense as a percentage.
  EXPECT_EQ(read_resource_limits(json::parse(R"({"cpuPriority":"high","vram_limit_pct":150})")),
            (ResourceLimits{CpuPriority::Normal, 150, 0}));
  // An array may stop early, and the limits it does not reach keep their defaults.
  EXPECT_EQ(read_resource_limits(json::parse(R"(["low",10])")), (ResourceLimits{CpuPriority::Low, 10, 0}));
  // When two members are wrong, the error comes from the one whose name sorts first, not the one
  // written first. With a bad vram_limit_pct and a bad ram_limit_mb, the message is about
  // ram_limit_mb. In the object form of a variant, the name is checked before its value, so
  // {"lowest":1} fails on the name.
  const ErrorCase cases[] = {
      {R"({"cpu_priority":"High"})", "unknown variant `High`, expected one of `low`, `normal`, `high`"},
      {R"({"cpu_priority":null})", "invalid type: null, expected string or map"},
      {R"({"cpu_priority":{}})", "invalid value: map, expected map with a single key"},
      {R"({"cpu_priority":{"low":null,"high":null}})", "invalid value: map, expected map with a single key"},
      {R"({"cpu_priority":{"low":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"cpu_priority":{"lowest":1}})", "unknown variant `lowest`, expected one of `low`, `normal`, `high`"},
      {R"({"vram_limit_pct":50.5})", "invalid type: floating point `50.5`, expected u32"},
      {R"({"vram_limit_pct":null})", "invalid type: null, expected u32"},
      {R"({"vram_limit_pct":"x","ram_limit_mb":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"vram_limit_pct":"x","cpu_priority":7})", "invalid type: integer `7`, expected string or map"},
      {R"(["low",1,2,3])", "invalid length 4, expected fewer elements in array"},
      {"\"normal\"", "invalid type: string \"normal\", expected struct ResourceLimits"},
  };
  expect_errors(read_resource_limits, cases);
}

TEST(TypesEnumerations, NamesAndSingleMemberForm) {
  EXPECT_EQ(read_audio_mode(json::parse("\"transcode\"")), AudioMode::Transcode);
  EXPECT_EQ(read_audio_mode(json::parse(R"({"discard":null})")), AudioMode::Discard);
  // The names written back are the same lower-case spellings that the reader accepts.
  EXPECT_EQ(json::enum_name(AudioMode::Copy), "copy");
  EXPECT_EQ(json::enum_name(CpuPriority::High), "high");
  // Matching is case-sensitive, and neither a number nor null stands for a variant. Null is not
  // taken as a request for the default; only leaving the member out gives that.
  const ErrorCase cases[] = {
      {"\"COPY\"", "unknown variant `COPY`, expected one of `copy`, `transcode`, `discard`"},
      {R"({"fast":1})", "unknown variant `fast`, expected one of `copy`, `transcode`, `discard`"},
      {R"({"copy":1})", "invalid type: integer `1`, expected unit"},
      {"2", "invalid type: integer `2`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
  };
  expect_errors(read_audio_mode, cases);
}

TEST(TypesUpscalingRequest, RequiredMembersGiveTheDefaults) {
  // This record is the reference for the comparisons further down: other spellings of the same
  // request must compare equal to it.
  UpscalingRequest r = read_upscaling_request(upscaling());
  EXPECT_EQ(r.input_file, "in.mp4");
  EXPECT_EQ(r.dimensions, (U32Pair{1920, 1080}));
  EXPECT_EQ(r.scale, 2u);
  EXPECT_EQ(r.streams, 2u);
  EXPECT_EQ(r.tile_width, 512u);
  EXPECT_EQ(r.tile_height, 512u);
  // The flags are joined so that one check covers them all. If it fails, the output does not tell
  // which flag was set.
  EXPECT_FALSE(r.tiling || r.frameskip || r.fp16 || r.preview_enabled || r.sdr_to_hdr10 || r.shape_override ||
               r.experimental_spandrel_direct);
  EXPECT_EQ(r.preview_quality, "balanced");
  EXPECT_EQ(r.preview_hdr_mode, "off");
  // These members are optional values, so the check asks whether they hold anything, not whether
  // what they hold is zero or empty.
  EXPECT_FALSE(r.custom_model || r.shape_dimensions || r.trim_timestamps || r.file_out || r.backend);
  EXPECT_EQ(r.device_id, 0u);
  EXPECT_EQ(r.max_resolution, 0u);
  EXPECT_EQ(r.resource_limits, ResourceLimits{});
  EXPECT_EQ(r.audio_mode, AudioMode::Copy);

  // The array form with exactly the required elements reads the same record.
  EXPECT_EQ(read_upscaling_request(json::parse(R"(["in.mp4","out",[1920,1080],2,"esrgan-ncnn","m","-crf 18",".mp4"])")), r);
  // Integration parameters carry "type" and "authToken" beside the record's members.
  EXPECT_EQ(read_upscaling_request(upscaling(R"("type":"upscaling","authToken":[1,{"x":null}])")), r);
  // Null stands for none in optional members, as absence does.
  EXPECT_EQ(read_upscaling_request(upscaling(R"("custom_model":null,"shape_dimensions":null,"file_out":null)")), r);

  // The appended text overrides the earlier engine with an empty string, which is accepted: a
  // required member has to be present, not filled. It also mixes the accepted spellings, with an
  // array for the resource limits and a single-member object for the audio mode. The number
  // 4294967295 is the largest u32.
  r = read_upscaling_request(upscaling(
      R"("streams":4,"shape_dimensions":[640,360],"audio_mode":{"discard":null},"resource_limits":["high",80,1024],)"
      R"("preview_quality":"ultra","engine":"","custom_model":"x.pth","max_resolution":4294967295)"));
  EXPECT_EQ(r.streams, 4u);
  EXPECT_EQ(r.shape_dimensions, (U32Pair{640, 360}));
  EXPECT_EQ(r.audio_mode, AudioMode::Discard);
  EXPECT_EQ(r.resource_limits, (ResourceLimits{CpuPriority::High, 80, 1024}));
  EXPECT_EQ(r.preview_quality, "ultra");
  EXPECT_EQ(r.engine, "");
  EXPECT_EQ(r.custom_model, "x.pth");
  EXPECT_EQ(r.max_resolution, 4294967295u);
  // The result is the member's position in record order, counted from 0. The eight required
  // members take 0 to 7 and streams is 8, which puts tile_height at 12, the same place it has in
  // the array form.
  EXPECT_EQ(match_upscaling_request_field("tile_height"), 12u);
  // A name in the wrong case matches nothing, which is why such a member is ignored in a request
  // instead of being reported.
  EXPECT_EQ(match_upscaling_request_field("Scale"), std::nullopt);
}

TEST(TypesUpscalingRequest, ErrorsAndWhichOneWins) {
  // Two orders decide which error is reported. Present members are checked in sorted key order,
  // and a bad value wins over a missing member: {"streams":"x"} complains about streams, not
  // input_file. Missing members are reported in record order, so a request lacking both scale and
  // engine names scale. In the array form, seven elements are too few because eight are required,
  // while the message quotes the full 29. Null in the ninth place is refused, since streams is not
  // optional, and a thirtieth element is too many.
  const ErrorCase cases[] = {
      {"{}", "missing field `input_file`"},
      {"5", "invalid type: integer `5`, expected struct UpscalingRequest"},
      {R"({"streams":"x"})", "invalid type: string \"x\", expected u32"},
      {R"({"input_file":"a","output_dir":"b","scale":2,"model":"m","ffmpeg_params":"","extension":""})",
       "missing field `dimensions`"},
      {R"({"input_file":"a","output_dir":"b","dimensions":[1,1],"model":"m","ffmpeg_params":"","extension":""})",
       "missing field `scale`"},
      {R"({"input_file":"a","output_dir":"b","dimensions":[1,1],"scale":1,"engine":"e","model":"m","ffmpeg_params":""})",
       "missing field `extension`"},
      {R"({"Input_file":"a","inputFile":"a"})", "missing field `input_file`"},
      {R"({"dimensions":[1920]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"dimensions":[]})", "invalid length 0, expected a tuple of size 2"},
      {R"({"dimensions":[1920,1080,true]})", "invalid length 3, expected fewer elements in array"},
      {R"({"dimensions":[1920.0,1080]})", "invalid type: floating point `1920.0`, expected u32"},
      {R"({"dimensions":[-1,1080]})", "invalid value: integer `-1`, expected u32"},
      {R"({"dimensions":"1920x1080"})", "invalid type: string \"1920x1080\", expected a tuple of size 2"},
      {R"({"shape_dimensions":[]})", "invalid length 0, expected a tuple of size 2"},
      {R"({"shape_override":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"scale":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"scale":"2"})", "invalid type: string \"2\", expected u32"},
      {R"({"max_resolution":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"preview_quality":null})", "invalid type: null, expected a string"},
      {R"({"fp16":null})", "invalid type: null, expected a boolean"},
      {R"({"fp16":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"device_id":null})", "invalid type: null, expected u32"},
      {R"({"resource_limits":null})", "invalid type: null, expected struct ResourceLimits"},
      {R"({"audio_mode":null})", "invalid type: null, expected string or map"},
      {R"({"audio_mode":"COPY"})", "unknown variant `COPY`, expected one of `copy`, `transcode`, `discard`"},
      // Key order: audio_mode before streams, tile_height before tiling, backend before engine.
      {R"({"streams":"x","audio_mode":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"tiling":1,"tile_height":"y"})", "invalid type: string \"y\", expected u32"},
      {R"({"engine":7,"backend":8})", "invalid type: integer `8`, expected a string"},
      {R"({"streams":[],"dimensions":{}})", "invalid type: map, expected a tuple of size 2"},
      // Array form.
      {"[]", "invalid length 0, expected struct UpscalingRequest with 29 elements"},
      {R"(["a","b",[1,1],2,"e","m","p"])", "invalid length 7, expected struct UpscalingRequest with 29 elements"},
      {R"(["a","b",[1,1],2,"e","m","p","x",null])", "invalid type: null, expected u32"},
      {R"(["a","b",[1,1],2,"e","m","p","x",2,false,false,512,512,false,false,"balanced","off",false,null,false,null,
           null,0,null,[],0,null,false,"copy",1])",
       "invalid length 30, expected fewer elements in array"},
  };
  expect_errors(read_upscaling_request, cases);
}

// This request requires more than the upscaling one: tiling, for example, has a default there but
// must be given here. The text again lacks its braces so that members can be added.
const char* kCainRequired =
    R"("input_file":"a","output_dir":"b","model":"rife","dimensions":[1280,720],"engine":"e","fp16":true,"streams":2,)"
    R"("scene_detection":false,"frameskip":true,"tiling":false,"tile_width":512,"tile_height":512,"preview_enabled":false,)"
    R"("ffmpeg_params":"")";

TEST(TypesCainTrtRequest, DefaultsArrayFormAndErrors) {
  CainTrtRequest r = read_cain_trt_request(json::parse("{" + std::string(kCainRequired) + "}"));
  EXPECT_EQ(r.preview_quality, "balanced");
  EXPECT_EQ(r.preview_hdr_mode, "off");
  EXPECT_EQ(r.dedup_mode, "off");
  EXPECT_EQ(r.scene_model, "");
  // The sensitivity is a 32-bit float, so it is compared with 0.18f. The double 0.18 is a slightly
  // different number and an exact comparison would fail. The threshold on the next line is a
  // double and needs no suffix.
  EXPECT_EQ(r.sensitivity_value, 0.18f);
  EXPECT_EQ(r.dedup_threshold, 0.001);
  EXPECT_EQ(r.multi, 2u);
  // The three sizes are unsigned, so a sum of zero stands for three zero defaults in one check.
  EXPECT_EQ(r.pad_width + r.pad_height + r.max_resolution, 0u);
  EXPECT_FALSE(r.padding || r.sensitivity || r.rife_tta || r.rife_uhd || r.loop_interpolation || r.ml_scene_detection ||
               r.sdr_to_hdr10);
  EXPECT_FALSE(r.rife_engine || r.engine_dimensions || r.dynamic_shape || r.trt_enabled || r.output_filename || r.backend);
  EXPECT_EQ(r.resource_limits, ResourceLimits{});
  EXPECT_EQ(r.audio_mode, AudioMode::Copy);

  // The array has 17 elements although only 14 members are required. Three members with defaults
  // sit before ffmpeg_params in record order, so an array has to spell them out to reach it. Their
  // values here equal the defaults, which makes the result equal to r.
  Json arr = json::parse(R"(["a","b","rife",[1280,720],"e",true,2,false,true,false,512,512,false,"balanced","off",false,""])");
  EXPECT_EQ(read_cain_trt_request(arr), r);
  // A whole number is accepted for a floating point member. The reverse does not hold: the table
  // below refuses 2.0 for the integer multi.
  EXPECT_EQ(read_cain_trt_request(json::parse("{" + std::string(kCainRequired) + R"(,"sensitivity_value":1})")).sensitivity_value,
            1.0f);

  // The first request lacks both tiling and ffmpeg_params, and the one earlier in the record is
  // named. In the second, pad_width sorts before padding because the underscore comes before "d",
  // so "y" is reported and not "x". The two short arrays hold 13 and 15 elements, yet both report
  // length 16: the optional places after their end take defaults, and reading fails at index 16,
  // where ffmpeg_params is required. The number is therefore the position that failed, not the
  // array's length.
  const ErrorCase cases[] = {
      {R"({"input_file":"a","output_dir":"b","model":"m","dimensions":[1,1],"engine":"e","fp16":true,"streams":2,)"
       R"("scene_detection":false,"frameskip":true,"tile_width":1,"tile_height":1,"preview_enabled":false})",
       "missing field `tiling`"},
      {R"({"padding":"x","pad_width":"y"})", "invalid type: string \"y\", expected u32"},
      {R"({"multi":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"multi":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"sensitivity_value":"0.2"})", "invalid type: string \"0.2\", expected f32"},
      {R"({"dedup_threshold":null})", "invalid type: null, expected f64"},
      {R"({"scene_model":null})", "invalid type: null, expected a string"},
      {R"({"engine_dimensions":[1,2,3]})", "invalid length 3, expected fewer elements in array"},
      {R"(["a","b","m",[1,1],"e",true,2,false,true,false,1,1,false])",
       "invalid length 16, expected struct CainTrtRequest with 39 elements"},
      {R"(["a","b","m",[1,1],"e",true,2,false,true,false,1,1,false,"q","h"])",
       "invalid length 16, expected struct CainTrtRequest with 39 elements"},
      {"true", "invalid type: boolean `true`, expected struct CainTrtRequest"},
  };
  expect_errors(read_cain_trt_request, cases);
}

TEST(TypesRestorationRequest, DefaultsAndErrors) {
  // Six members are required here and they come first in the record, so the array form further
  // down can consist of just these six.
  const char* required = R"("input_file":"a","output_dir":"b","engine":"dpir","model":"m","ffmpeg_params":"","extension":".mp4")";
  RestorationRequest r = read_restoration_request(json::parse("{" + std::string(required) + "}"));
  EXPECT_EQ(r.streams, 2u);
  EXPECT_EQ(r.strength, 25u);
  EXPECT_FALSE(r.fp16 || r.preview_enabled || r.sdr_to_hdr10 || r.output_filename || r.backend);
  EXPECT_EQ(r.preview_quality, "balanced");
  EXPECT_EQ(r.audio_mode, AudioMode::Copy);
  // The array stops after the last required member, and the other twelve of the eighteen take
  // their defaults, just as for the object.
  EXPECT_EQ(read_restoration_request(json::parse(R"(["a","b","dpir","m","",".mp4"])")), r);
  // The same two orders apply as for upscaling. The second request lacks model and extension, and
  // model is named because it comes first in the record. Bad values go by sorted key: audio_mode
  // is reported before streams, and backend before engine, whatever order they were written in.
  const ErrorCase cases[] = {
      {"{}", "missing field `input_file`"},
      {R"({"input_file":"a","output_dir":"b","engine":"e","ffmpeg_params":""})", "missing field `model`"},
      {R"({"streams":"2"})", "invalid type: string \"2\", expected u32"},
      {R"({"strength":25.0})", "invalid type: floating point `25.0`, expected u32"},
      {R"({"strength":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"streams":1.5,"audio_mode":[]})", "invalid type: sequence, expected string or map"},
      {R"({"engine":1,"backend":2})", "invalid type: integer `2`, expected a string"},
      {R"({"resource_limits":null})", "invalid type: null, expected struct ResourceLimits"},
      {R"(["a","b","e","m",""])", "invalid length 5, expected struct RestorationRequest with 18 elements"},
  };
  expect_errors(read_restoration_request, cases);
}

TEST(TypesEffectRequest, ParamsDefaultsAndErrors) {
  const char* required = R"("input_file":"a","output_dir":"b","effect_type":"custom","engine":"e","ffmpeg_params":"","extension":".mp4")";
  EffectRequest r = read_effect_request(json::parse("{" + std::string(required) + "}"));
  // The effect's parameters may be left out, which gives an empty map. An explicit null is refused
  // in the table below.
  EXPECT_TRUE(r.effect_params.empty());
  EXPECT_EQ(r.streams, 2u);
  EXPECT_FALSE(r.custom_plugin_id || r.custom_plugin_kind || r.custom_repo_root);
  // Parameter values are kept as plain JSON with no check of their type, so nested lists and
  // objects survive whole. A null value stays as an entry of the map, unlike null in an optional
  // member, which means none.
  r = read_effect_request(json::parse("{" + std::string(required) +
                                      R"(,"effect_params":{"n":1.5,"o":{"a":[1,null]},"z":null},"custom_plugin_id":"p"})"));
  // The count is taken before the lookups by name, and it shows that "z" was kept although its
  // value is null.
  EXPECT_EQ(r.effect_params.size(), 3u);
  EXPECT_EQ(r.effect_params["o"].dump(), R"({"a":[1,null]})");
  EXPECT_TRUE(r.effect_params["z"].is_null());
  EXPECT_EQ(r.custom_plugin_id, "p");
  // Misspelled names are skipped, so a request with Input_File fails only because input_file is
  // then missing. An empty array for resource_limits is valid and means the defaults, which leaves
  // audio_mode as the error in the last request.
  const ErrorCase cases[] = {
      {R"({"extension":5,"streams":"x"})", "invalid type: integer `5`, expected a string"},
      {R"({"effect_params":[]})", "invalid type: sequence, expected a map"},
      {R"({"effect_params":null})", "invalid type: null, expected a map"},
      {R"({"streams":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"Input_File":"a","customPluginId":"x"})", "missing field `input_file`"},
      {R"({"resource_limits":[],"audio_mode":"COPY"})", "unknown variant `COPY`, expected one of `copy`, `transcode`, `discard`"},
  };
  expect_errors(read_effect_request, cases);
}

}  // namespace
}  // namespace tavro::types

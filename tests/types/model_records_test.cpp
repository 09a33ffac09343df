// Model probe outputs, the import probe's reply, the frame listing and the custom model manifest.
#include "types/custom_model_manifest.h"
#include "types/model_probe_records.h"

#include "text_case.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace tavro::types {
namespace {

using testing::expect_text_errors;
using testing::TextCase;

// The smallest accepted output holds the four members without a default. Their order matters,
// because the reply written from it is compared with this same text.
constexpr const char* kMinimalProbe = R"({"fileKind":"onnx","supportedScales":[],"inputs":[],"outputs":[]})";

TEST(TypesOnnxImportProbe, FixtureReadsAndTheReplyWritesOnlyPresentValues) {
  OnnxImportProbePythonOut p = parse_onnx_import_probe_output(testing::fixture("onnx_import_probe.json"));
  // The field is optional, so this comparison needs it to be present as well as true.
  EXPECT_EQ(p.onnx_ok, true);
  EXPECT_FALSE(p.onnx_error);
  EXPECT_EQ(p.ir_version, 8);
  EXPECT_EQ(p.initializer_count, 356u);
  ASSERT_EQ(p.inputs.size(), 1u);
  EXPECT_EQ(p.inputs[0].shape.size(), 4u);
  // The parsed output goes straight to the reply writer. Absent values such as onnxError are left
  // out completely, not written as null. Nulls inside a shape are kept, because dropping one would
  // shift the dimensions after it.
  EXPECT_EQ(compact_text(write_custom_model_import_probe(p)),
            R"({"fileKind":"onnx","onnxOk":true,"supportedScales":["2x","4x"],"irVersion":8,"opsetSummary":"ai.onnx:17",)"
            R"("inputs":[{"name":"input","shape":["batch",3,null,null]}],"outputs":[{"name":"output","shape":["batch",3,"height*4","width*4"]}],)"
            R"("initializerCount":356})");

  OnnxImportProbePythonOut minimal = parse_onnx_import_probe_output(kMinimalProbe);
  EXPECT_EQ(minimal, (OnnxImportProbePythonOut{"onnx", {}, {}, {}, {}, {}, {}, {}, {}, {}}));
  EXPECT_EQ(compact_text(write_custom_model_import_probe(minimal)), kMinimalProbe);
  // Null for an optional member reads the same as leaving it out, so onnxOk vanishes from the
  // reply. The IR version is signed and has no lower bound here, so -1 is kept.
  OnnxImportProbePythonOut nulls = parse_onnx_import_probe_output(
      R"({"fileKind":"onnx","onnxOk":null,"supportedScales":[],"inputs":[],"outputs":[],"irVersion":-1,"note":"n"})");
  EXPECT_FALSE(nulls.onnx_ok);
  EXPECT_EQ(compact_text(write_custom_model_import_probe(nulls)),
            R"({"fileKind":"onnx","supportedScales":[],"irVersion":-1,"inputs":[],"outputs":[],"note":"n"})");
  // False is a present value and must be written. A writer that tested the flag's value, not its
  // presence, would lose the answer of a failed check.
  nulls.onnx_ok = false;
  EXPECT_EQ(write_custom_model_import_probe(nulls)["onnxOk"], false);

  // The reply for a PyTorch checkpoint: only fileKind, the three lists and the note.
  CustomModelImportProbe pth{"pth", {}, {}, {}, {}, {}, {}, {}, {}, "Classify this file."};
  EXPECT_EQ(compact_text(write_custom_model_import_probe(pth)),
            R"({"fileKind":"pth","supportedScales":[],"inputs":[],"outputs":[],"note":"Classify this file."})");

  // The array form needs all ten elements in record order, with null for those that are absent.
  // 4294967295 is the largest initializer count that fits in a u32.
  OnnxImportProbePythonOut array = parse_onnx_import_probe_output(R"(["onnx",false,"bad",["2x"],7,null,[["x",[1,"n",null]]],[],4294967295,null])");
  EXPECT_EQ(array.onnx_error, "bad");
  EXPECT_EQ(array.initializer_count, 4294967295u);
  EXPECT_EQ(compact_text(write_onnx_io_desc(array.inputs[0])), R"({"name":"x","shape":[1,"n",null]})");
  // Dimensions are stored as the JSON that arrived, so even 1.5 passes. Code that needs whole
  // sizes has to check them itself.
  EXPECT_EQ(parse_onnx_io_desc(R"({"shape":[1.5,2],"name":"t"})").shape[0], json::Json(1.5));
}

TEST(TypesOnnxImportProbe, RefusedOutputs) {
  // The extra text goes in before the closing brace and must bring its own leading comma.
  auto with = [](const std::string& extra) {
    return std::string(R"({"fileKind":"onnx","supportedScales":[],"inputs":[],"outputs":[])") + extra + "}";
  };
  // Some inputs are put together at run time, so the rows hold strings that own their text.
  // 9223372036854775808 is 2^63, one more than an i64 can hold. In the last row a warning line
  // stands before valid JSON, and the whole output is refused: the parser does not search for
  // where the JSON begins.
  const std::string cases[][2] = {
      {with(R"(,"irVersion":7.0)"), "invalid type: floating point `7.0`, expected i64"},
      {with(R"(,"irVersion":1e3)"), "invalid type: floating point `1000.0`, expected i64"},
      {with(R"(,"irVersion":9223372036854775808)"), "invalid value: integer `9223372036854775808`, expected i64"},
      {with(R"(,"initializerCount":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {with(R"(,"initializerCount":-1)"), "invalid value: integer `-1`, expected u32"},
      {with(R"(,"note":"a","note":"b")"), "duplicate field `note`"},
      {with(R"(,"onnxOk":"yes")"), "invalid type: string \"yes\", expected a boolean"},
      {R"({"fileKind":"onnx","supportedScales":[2],"inputs":[],"outputs":[]})", "invalid type: integer `2`, expected a string"},
      {R"({"fileKind":"onnx","supportedScales":null,"inputs":[],"outputs":[]})", "invalid type: null, expected a sequence"},
      {R"({"fileKind":"onnx","supportedScales":[],"inputs":[]})", "missing field `outputs`"},
      {R"({"fileKind":"onnx","supportedScales":[],"inputs":[{"name":"x"}],"outputs":[]})", "missing field `shape`"},
      {R"({"fileKind":"onnx","supportedScales":[],"inputs":[["x"]],"outputs":[]})", "invalid length 1, expected struct OnnxIoDesc with 2 elements"},
      {R"(["onnx",null,null,[],null,null,[],[],null])", "invalid length 9, expected struct OnnxImportProbePythonOut with 10 elements"},
      {"WARNING: CUDA not found\n" + std::string(kMinimalProbe), "expected value"},
  };
  // The position is removed from the message before comparing, so the rows need not state where
  // parsing stopped. The input is printed on failure to show which row it was.
  for (const auto& c : cases)
    EXPECT_EQ(testing::without_position(testing::text_error(parse_onnx_import_probe_output, c[0])), c[1]) << c[0];

  // Indexes count from 0 in record order, so initializerCount is the ninth element of the array
  // form. Names must match exactly, and "filekind" finds nothing.
  EXPECT_EQ(match_onnx_import_probe_output_field("initializerCount"), 8u);
  EXPECT_EQ(match_onnx_import_probe_output_field("fileKind"), 0u);
  EXPECT_FALSE(match_onnx_import_probe_output_field("filekind"));
}

TEST(TypesOnnxScaleProbe, EntriesAndTheReplyList) {
  auto results = parse_onnx_scale_probe_results(testing::fixture("onnx_scale_probe.json"));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1], (OnnxScaleProbeResult{"2x_AniScale.onnx", {"2x", "4x"}}));
  // This record spells its list supported_scales, while the import probe uses supportedScales. The
  // two are not interchangeable, since names are matched exactly.
  EXPECT_EQ(compact_text(write_onnx_scale_probe_result(results[1])), R"({"filename":"2x_AniScale.onnx","supported_scales":["2x","4x"]})");
  EXPECT_EQ(parse_onnx_scale_probe_result(R"(["a.onnx",[]])"), (OnnxScaleProbeResult{"a.onnx", {}}));
  // The scales list may be empty but not absent, and its elements must be text such as "4x", not
  // the number 4.
  const TextCase cases[] = {
      {R"({"filename":"a.onnx"})", "missing field `supported_scales`"},
      {R"({"filename":"a.onnx","supported_scales":[4]})", "invalid type: integer `4`, expected a string"},
      {R"(["a.onnx"])", "invalid length 1, expected struct OnnxScaleProbeResult with 2 elements"},
  };
  expect_text_errors(parse_onnx_scale_probe_result, cases);
  EXPECT_EQ(testing::without_position(testing::text_error(parse_onnx_scale_probe_results, R"({"filename":"a"})")),
            "invalid type: map, expected a sequence");
}

TEST(TypesFrameProbe, CountsEntriesWhateverTheyHold) {
  // Written by ffprobe 5.1 for "-show_frames -show_entries frame=pts_time -read_intervals %+#3".
  EXPECT_EQ(parse_frame_probe_result(testing::fixture("frame_probe.json")).frames.size(), 3u);
  // The frames list has a default, so both empty forms give a probe without frames.
  EXPECT_TRUE(parse_frame_probe_result("{}").frames.empty());
  EXPECT_TRUE(parse_frame_probe_result("[]").frames.empty());
  EXPECT_EQ(parse_frame_probe_result(R"({"frames":[{"a":1},{}]})").frames.size(), 2u);
  // The outer array is the record and the inner one its frames list, so this counts three frames.
  // The entries are plain numbers, which shows that their content is not examined.
  EXPECT_EQ(parse_frame_probe_result(R"([[1,2,3]])").frames.size(), 3u);
  // The record has a single element, so the second list in the last input is left over and is
  // reported as trailing characters.
  const TextCase cases[] = {
      {R"({"frames":null})", "invalid type: null, expected a sequence"},
      {R"({"frames":{}})", "invalid type: map, expected a sequence"},
      {R"([[],[]])", "trailing characters"},
  };
  expect_text_errors(parse_frame_probe_result, cases);
}

TEST(TypesCustomModelManifest, FileReadsAndWritesBack) {
  CustomModelManifest m = parse_custom_model_manifest(testing::fixture("custom_models_manifest.json"));
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m.at("my_anime_2x.onnx"), (CustomModelManifestEntry{"upscaling", "esrgan", std::vector<std::string>{"tensorrt", "directml"}}));
  // The backends are optional. An entry without them is written with an explicit null, unlike the
  // import probe's reply, which drops absent values.
  EXPECT_FALSE(m.at("denoise_v3.pth").compatible_backends);
  EXPECT_FALSE(m.at("rife_custom.onnx").compatible_backends);
  EXPECT_EQ(compact_text(write_custom_model_manifest_entry(m.at("denoise_v3.pth"))),
            R"({"operationType":"restoration","engine":"scunet","compatibleBackends":null})");
  // Reading back the written text must give an equal manifest, so storing one loses nothing.
  EXPECT_EQ(parse_custom_model_manifest(custom_model_manifest_text(m)), m);
  // The file text is indented by two spaces and has no newline at the end. An empty backends list
  // is written as [], which keeps it distinct from null.
  EXPECT_EQ(custom_model_manifest_text({{"a.onnx", {"upscaling", "esrgan", std::vector<std::string>{}}}}),
            "{\n  \"a.onnx\": {\n    \"operationType\": \"upscaling\",\n    \"engine\": \"esrgan\",\n    \"compatibleBackends\": []\n  }\n}");

  // Empty or blank text counts as a manifest without models, not as an error. Text that has begun
  // but is cut short, such as "{", is still refused below.
  EXPECT_TRUE(parse_custom_model_manifest("").empty());
  EXPECT_TRUE(parse_custom_model_manifest(" \n\t\r\n").empty());
  // The manifest is a map from file name to entry, so when a name is repeated the last entry wins.
  // This differs from a record such as the import probe, where a repeated member is an error.
  EXPECT_EQ(parse_custom_model_manifest(R"({"a":["upscaling","x",null],"a":["restoration","y",null]})").at("a").operation_type, "restoration");
  EXPECT_EQ(parse_custom_model_manifest_entry(R"(["upscaling","x",["cpu"]])").compatible_backends, std::vector<std::string>{"cpu"});

  // An entry in array form needs all three elements, with null for no backends. Null in place of a
  // whole entry is refused, as is a list in place of the map.
  const TextCase cases[] = {
      {R"({"a.onnx":{"operationType":"upscaling"}})", "missing field `engine`"},
      {R"({"a.onnx":{"operationType":"upscaling","engine":"e","compatibleBackends":"cpu"}})", "invalid type: string \"cpu\", expected a sequence"},
      {R"({"a.onnx":["upscaling","e"]})", "invalid length 2, expected struct CustomModelManifestEntry with 3 elements"},
      {R"({"a.onnx":null})", "invalid type: null, expected struct CustomModelManifestEntry"},
      {"[]", "invalid type: sequence, expected a map"},
      {"{", "EOF while parsing an object"},
  };
  expect_text_errors(parse_custom_model_manifest, cases);
}

TEST(TypesCustomModelManifest, StoredThroughATemporaryName) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder. Clearing
  // it first removes anything left by an earlier run that had the same id, which would otherwise
  // upset the file count below.
  fs::path dir = fs::temp_directory_path() / ("tavro-custom-models-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  CustomModelManifest m{{"a.onnx", {"upscaling", "esrgan", {}}}};
  store_custom_model_manifest(dir, m);
  std::ifstream in(dir / "custom_models_manifest.json");
  // The second argument is a default iterator, which marks the end of the stream, so the whole
  // file is read.
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(parse_custom_model_manifest(text), m);
  // Nothing but the manifest is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavro::types

// Command results, the statistics payload and the shared result encoders, as the page receives them.
#include "types/command_results.h"
#include "types/studio_results.h"
#include "types/system_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavro::types {
namespace {

TEST(TypesCommandResults, StatusRecordsKeepEveryKey) {
  // The empty third member is written as null instead of being dropped, so the page can rely on
  // the key being there.
  EXPECT_EQ(compact_text(write_external_status({"missing", {"python runtime not found"}, {}})),
            R"({"status":"missing","details":["python runtime not found"],"bundle_version":null})");
  EXPECT_EQ(compact_text(write_external_status({"ready", {}, "2026.03.1"})), R"({"status":"ready","details":[],"bundle_version":"2026.03.1"})");
  // Key spelling differs between records and must be kept as it is: `bundle_version` above uses an
  // underscore, `installedPackages` here does not.
  EXPECT_EQ(compact_text(write_dependency_status({"partial", {"torch missing"}, {"vapoursynth-core"}})),
            R"({"status":"partial","details":["torch missing"],"installedPackages":["vapoursynth-core"]})");
  EXPECT_EQ(compact_text(write_hub_dependency_check_result({{"film-grain"}, {}})), R"({"missingPlugins":["film-grain"],"missingModels":[]})");
}

TEST(TypesCommandResults, StudioResults) {
  EXPECT_EQ(compact_text(write_studio_plan_validation_result({false, {"segment s1 has no source"}, {}})),
            R"({"valid":false,"reasons":["segment s1 has no source"],"warnings":[]})");
  // 18446744073709551615 is the largest unsigned 64-bit value. It has to come out digit for digit;
  // passing it through a double would round it up to 18446744073709551616.
  EXPECT_EQ(compact_text(write_run_studio_plan_result({"run-1", "/out/a.mp4", 3, 5, 18446744073709551615u, {1, 2, 3, 4}})),
            R"({"runId":"run-1","outputPath":"/out/a.mp4","segmentCount":3,"processedStepCount":5,"renderMs":18446744073709551615,)"
            R"("timings":{"segmentExtractMs":1,"probeMs":2,"effectsMs":3,"concatMs":4}})");
  // The members are filled by position, so adding or moving one in the struct shifts the meaning
  // of this line. The first empty braces are the runner key, written as null, and the last are the
  // timings, whose keys are still all written with zeros, including the nested executor object.
  RenderStudioPreviewResult cached{"run-2", "/cache/f.png", 4, 0, true, false, 0, false, {}, 0, {}};
  EXPECT_EQ(compact_text(write_render_studio_preview_result(cached)),
            R"({"runId":"run-2","framePath":"/cache/f.png","renderMs":4,"processedStepCount":0,"fromCache":true,"warmHit":false,)"
            R"("workerReuseCount":0,"runnerReused":false,"runnerKey":null,"warmStartMs":0,"timings":{"parseMs":0,"segmentSelectMs":0,)"
            R"("executorMs":0,"frameExtractMs":0,"workerDispatchMs":0,"inferenceOnlyMs":0,"coldInitMs":0,"totalMs":0,)"
            R"("executor":{"segmentExtractMs":0,"probeMs":0,"effectsMs":0,"concatMs":0}}})");
  // The same record with a key set shows that the null above stood for an empty value and is not
  // fixed output.
  cached.runner_key = "esrgan|2x";
  EXPECT_EQ(write_render_studio_preview_result(cached)["runnerKey"], "esrgan|2x");
  EXPECT_EQ(compact_text(write_cancel_studio_run_result({"run-3", true})), R"({"runId":"run-3","cancelled":true})");
}

TEST(TypesCommandResults, StatisticsPayloadInShortestFloatForm) {
  // 0.1f widened to a double would print as 0.10000000149011612, so the writer has to pick the
  // shortest decimal that identifies the float, 0.1. NaN and infinity have no form in JSON and
  // become null.
  SystemStats s{{0.1f, std::numeric_limits<float>::quiet_NaN(), 16}, {37.5f, std::numeric_limits<float>::infinity(), 2048, 8192}};
  EXPECT_EQ(compact_text(write_system_stats(s)),
            R"({"cpu":{"usage":0.1,"temperature":null,"cores":16},"gpu":{"usage":37.5,"temperature":null,"memory_used":2048,"memory_total":8192}})");
  // Whole floats keep their ".0", which sets 100.0 apart from integer members such as cores,
  // written as plain 8. Very small values take the exponent form 1e-07.
  SystemStats whole{{100.0f, 45.0f, 8}, {0.0f, 1e-7f, 0, 0}};
  EXPECT_EQ(compact_text(write_system_stats(whole)),
            R"({"cpu":{"usage":100.0,"temperature":45.0,"cores":8},"gpu":{"usage":0.0,"temperature":1e-07,"memory_used":0,"memory_total":0}})");
  // Shortest form must not lose anything: each value is written, read back as a double and
  // narrowed to a float, and has to equal the start exactly. The list includes the largest finite
  // float and the smallest normal one.
  for (float f : {0.1f, 1.0f / 3.0f, 3.4028235e38f, 1.17549435e-38f, 123456.79f}) {
    double written = std::stod(compact_text(f32_value(f)));
    EXPECT_EQ(static_cast<float>(written), f) << compact_text(f32_value(f));
  }
  // Doubles follow the same two rules as floats: NaN becomes null and a whole number keeps its
  // ".0".
  EXPECT_TRUE(f64_value(std::nan("")).is_null());
  EXPECT_EQ(compact_text(f64_value(1.0)), "1.0");
}

TEST(TypesCommandResults, TextResultsAreJsonStrings) {
  EXPECT_EQ(compact_text(encode_text_result("a\"b\n")), R"("a\"b\n")");
  EXPECT_EQ(compact_text(encode_text_result("Upscaling complete")), R"("Upscaling complete")");
  EXPECT_EQ(compact_text(encode_text_result("C:\\out/\x1f\t\xC3\xA9")), R"("C:\\out/\u001f\té")");
  // Bytes that are not UTF-8 cannot stop a reply.
  EXPECT_EQ(compact_text(encode_text_result("/tmp/\xFF.mp4")), "\"/tmp/\xEF\xBF\xBD.mp4\"");
  EXPECT_EQ(compact_text(encode_text_list_result({"a.onnx", "b.onnx"})), R"(["a.onnx","b.onnx"])");
  EXPECT_EQ(compact_text(encode_text_list_result({})), "[]");
}

TEST(TypesCommandResults, EncodersOfListsAndMaps) {
  // Only id and name are set, so the expected text below also pins the defaults: schema version 2,
  // kind "effect", empty lists and texts, and a null repo.
  PluginManifest m;
  m.id = "x";
  m.name = "X";
  InstalledPlugin p{m, "/data/.tavro/plugins/x", true};
  const std::string manifest =
      R"({"schema_version":2,"id":"x","name":"X","kind":"effect","version":"","author":"","description":"","category":"",)"
      R"("inputs":[],"outputs":[],"parameters":[],"script":"","entry_script":"","requirements":[],"backends":[],"repo":null})";
  // The manifest text is reused inside the plugin text, so the nested form and the form written
  // alone further down cannot drift apart.
  const std::string plugin = R"({"manifest":)" + manifest + R"(,"path":"/data/.tavro/plugins/x","installed":true})";
  EXPECT_EQ(compact_text(encode_plugin_install_result(p)), plugin);
  // The same plugin given twice is written twice; the list encoder does not merge equal entries.
  EXPECT_EQ(compact_text(encode_plugin_list_result({p, p})), "[" + plugin + "," + plugin + "]");
  EXPECT_EQ(compact_text(encode_plugin_list_result({})), "[]");
  EXPECT_EQ(compact_text(encode_plugin_manifest_result(m)), manifest);

  // The map key becomes the member name, and the record repeats it as `id`, so both must appear in
  // the text.
  auto deps = encode_installed_dependencies_result({{"ffms2", {"ffms2", "ffms2", "5.0", DependencyType::VsPlugin, {"vs-plugins/ffms2.dll"}}}});
  EXPECT_EQ(compact_text(deps),
            R"({"ffms2":{"id":"ffms2","packageName":"ffms2","version":"5.0","dependencyType":"vsPlugin","installedPaths":["vs-plugins/ffms2.dll"]}})");
  EXPECT_EQ(compact_text(encode_installed_dependencies_result({})), "{}");
  // Both sides are parsed before they are compared, which leaves the order of the members out of
  // the test. An empty file stays as an empty string and is not skipped.
  EXPECT_EQ(json::parse(compact_text(encode_plugin_files_result({{"main.py", "print(1)\n"}, {"a/b.txt", ""}}))),
            json::parse(R"({"a/b.txt":"","main.py":"print(1)\n"})"));
  EXPECT_EQ(compact_text(encode_bundled_model_probe_list_result({{"a.onnx", {"2x"}}, {"b.onnx", {}}})),
            R"([{"filename":"a.onnx","supported_scales":["2x"]},{"filename":"b.onnx","supported_scales":[]}])");
}

}  // namespace
}  // namespace tavro::types

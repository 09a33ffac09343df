// The studio plan document, its effect steps and the four studio command requests.
#include "types/studio_plan.h"
#include "types/studio_requests.h"

#include "read_case.h"

namespace tavro::types {
namespace {

using testing::ErrorCase;
using testing::expect_errors;

// The effects are listed as n2, n0, n1a, n1b with order values 2, 0, 1, 1, so a sort has entries
// to move and one tie to settle. n0 gives its step as an array and the others as objects, while
// scope appears as a string, absent, null and empty. Keys such as variants, previewPolicy and
// clipEffects belong to no field and must be passed over without an error.
const char* kPlan = R"({
  "version": 1, "projectId": "proj-1", "generatedAt": "2026-01-01T00:00:00Z", "variants": [1], "previewPolicy": {},
  "segments": [{
    "id": "clip-1", "clipEffects": "ignored",
    "source": {"clipPath": "a.mp4", "originalIndex": 0, "startTime": 1.5, "endTime": 3},
    "timeline": {"start": 0, "end": 1.5, "trackId": "track-1", "trackOrder": -1},
    "resolvedEffects": [
      {"id": "n2", "scope": "clip", "order": 2, "step": {"type": "sharpening", "sharpness": 1, "id": "x", "order": 9}},
      {"id": "n0", "order": 0, "step": ["upscaling", "esrgan", null, null, "2x"]},
      {"id": "n1a", "scope": null, "order": 1, "step": {"type": "custom", "customPluginParams": {"b": [1], "a": {"c": null}}}},
      {"id": "n1b", "scope": "", "order": 1, "step": {"type": "descale", "descaleHeight": 4294967295}}
    ]
  }]
})";

// Reading and ordering are separate steps. The reader leaves effects in document order, so the
// checks by index below find n2 first, and the chain is sorted when order_effect_chains runs.
TEST(TypesStudioPlan, ReadsTheDocumentAndOrdersChains) {
  StudioPlan plan = read_studio_plan(json::parse(kPlan));
  EXPECT_EQ(plan.version, 1u);
  EXPECT_EQ(plan.project_id, "proj-1");
  EXPECT_EQ(plan.generated_at, "2026-01-01T00:00:00Z");
  // The key is absent from kPlan, so this is the default. An explicit null is an error instead, as
  // the error table shows.
  EXPECT_FALSE(plan.has_adjustment_layers);
  ASSERT_EQ(plan.segments.size(), 1u);
  const auto& seg = plan.segments[0];
  // endTime is written as the integer 3 and read as 3.0: floating point fields take whole numbers,
  // though integer fields refuse 1.0.
  EXPECT_EQ(seg.source, (StudioPlanSource{"a.mp4", 0, 1.5, 3.0}));
  EXPECT_EQ(seg.timeline, (StudioPlanTimeline{0.0, 1.5, "track-1", -1}));
  ASSERT_EQ(seg.resolved_effects.size(), 4u);
  EXPECT_EQ(seg.resolved_effects[0].step.sharpness, 1.0);
  // An array step fills its fields by position: "upscaling" is the type, "esrgan" the engine, two
  // nulls leave optional fields unset and "2x" lands in scale. The remaining positions may be left
  // off.
  EXPECT_EQ(seg.resolved_effects[1].step.engine, "esrgan");
  EXPECT_EQ(seg.resolved_effects[1].step.scale, "2x");
  // n0 has no scope key and reads as unset, while n1b's empty string below stays a present value.
  // The two must not be folded together.
  EXPECT_FALSE(seg.resolved_effects[1].scope);
  EXPECT_EQ(seg.resolved_effects[2].step.custom_plugin_params->at("a").dump(), R"({"c":null})");
  EXPECT_EQ(seg.resolved_effects[3].scope, "");
  // This is the largest u32; one more is refused in the pipeline step table.
  EXPECT_EQ(seg.resolved_effects[3].step.descale_height, 4294967295u);

  // Sorts each chain in place by its order value. n1a and n1b share order 1 and must keep their
  // document order, so an unstable sort could break this check.
  order_effect_chains(plan);
  std::vector<std::string> ids;
  for (const auto& n : plan.segments[0].resolved_effects) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"n0", "n1a", "n1b", "n2"}));

  // segments has to be present but may be empty, while generatedAt may be left out.
  StudioPlan empty = read_studio_plan(json::parse(R"({"version":1,"projectId":"p","segments":[]})"));
  EXPECT_TRUE(empty.segments.empty());
  EXPECT_FALSE(empty.generated_at);
  // By position the array holds version, project id, generation time, the adjustment layer flag
  // and segments, so true is the fourth field.
  EXPECT_EQ(read_studio_plan(json::parse(R"([1,"p",null,true,[]])")).has_adjustment_layers, true);
  // Source and timeline are nested arrays here, and the missing fourth element, the effects,
  // defaults to an empty list. In contrast, an explicit null for resolvedEffects is an error.
  StudioPlanSegment s = read_studio_plan_segment(json::parse(R"(["s1",["a.mp4",0,1.5,3],[0,1,"t",0]])"));
  EXPECT_TRUE(s.resolved_effects.empty());
  EXPECT_EQ(s.source.end_time, 3.0);
}

TEST(TypesStudioPlan, ErrorsReachThroughTheTree) {
  // Values that are present are checked before missing fields are reported, so a lone version of
  // 1.0 fails on its type and not on projectId. Keys are visited in sorted order, not as written:
  // in the case with version "x", segments comes first and its missing id is the error. A number
  // of the wrong kind is an invalid type, while a whole number out of range, such as 2147483648
  // for an i32, is an invalid value. Key names are case sensitive, so trackorder does not fill
  // trackOrder.
  const ErrorCase cases[] = {
      {"null", "invalid type: null, expected struct StudioPlan"},
      {"{}", "missing field `version`"},
      {R"({"version":1})", "missing field `projectId`"},
      {R"({"version":1,"projectId":"p"})", "missing field `segments`"},
      {R"({"version":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"version":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"version":"x","segments":[{}]})", "missing field `id`"},
      {R"({"hasAdjustmentLayers":null})", "invalid type: null, expected a boolean"},
      {R"({"generatedAt":5})", "invalid type: integer `5`, expected a string"},
      {R"({"segments":null})", "invalid type: null, expected a sequence"},
      {R"({"segments":[5]})", "invalid type: integer `5`, expected struct StudioPlanSegment"},
      {R"({"segments":[{"id":"s","timeline":[0,1,"t",0]}]})", "missing field `source`"},
      {R"({"segments":[{"id":"s","source":null}]})", "invalid type: null, expected struct StudioPlanSource"},
      {R"({"segments":[{"id":"s","resolvedEffects":null}]})", "invalid type: null, expected a sequence"},
      {R"({"segments":[{"source":{"originalIndex":-1}}]})", "invalid value: integer `-1`, expected usize"},
      {R"({"segments":[{"source":{"originalIndex":0.0}}]})", "invalid type: floating point `0.0`, expected usize"},
      {R"({"segments":[{"source":{"startTime":"3"}}]})", "invalid type: string \"3\", expected f64"},
      {R"({"segments":[{"timeline":{"trackOrder":2147483648}}]})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"segments":[{"timeline":{"trackOrder":1.5}}]})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"segments":[{"timeline":{"start":0,"end":2,"trackOrder":0}}]})", "missing field `trackId`"},
      {R"({"segments":[{"timeline":{"ClipPath":"x","trackorder":0,"start":0,"end":1,"trackId":"t"}}]})",
       "missing field `trackOrder`"},
      {R"({"segments":[{"resolvedEffects":[{"id":"n","step":{"type":"upscaling"}}]}]})", "missing field `order`"},
      {R"({"segments":[{"resolvedEffects":[{"id":"n","order":0}]}]})", "missing field `step`"},
      {R"({"segments":[{"resolvedEffects":[{"scope":5}]}]})", "invalid type: integer `5`, expected a string"},
      {R"({"segments":[{"resolvedEffects":[{"step":null}]}]})", "invalid type: null, expected struct StudioPipelineStep"},
      {R"({"segments":[{"resolvedEffects":[{"step":{}}]}]})", "missing field `type`"},
      {R"({"segments":[{"resolvedEffects":[{"step":{"Type":"x"}}]}]})", "missing field `type`"},
      // Array forms.
      {R"([1,"p"])", "invalid length 2, expected struct StudioPlan with 5 elements"},
      {R"([1,"p",null])", "invalid length 4, expected struct StudioPlan with 5 elements"},
      {R"([1,"p",null,false,[],0])", "invalid length 6, expected fewer elements in array"},
      {R"({"segments":[["s",["a",0,0]]]})", "invalid length 3, expected struct StudioPlanSource with 4 elements"},
      {R"({"segments":[["s",["a",0,0,1],[0,1,"t",2147483648]]]})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"segments":[["s"]]})", "invalid length 1, expected struct StudioPlanSegment with 4 elements"},
  };
  // When an array is too short, the length reported is the position of the first element that
  // cannot be defaulted. [1,"p"] stops at position 2, but [1,"p",null] defaults the flag at
  // position 3 and stops at segments, giving length 4. When an array is too long, the real count
  // is reported.
  expect_errors(read_studio_plan, cases);
}

TEST(TypesStudioPipelineStep, OptionalsAndErrors) {
  StudioPipelineStep step = read_studio_pipeline_step(json::parse(R"({"type":"sharpening"})"));
  // Comparing the whole struct also proves that every other field stays at its default when just
  // the type is given.
  EXPECT_EQ(step, StudioPipelineStep{.type = "sharpening"});
  // The reader checks shapes, not meaning: an empty type and a negative warmth both pass. A null
  // sharpness is the same as an absent one, but an empty customPluginParams object is a present,
  // empty map.
  step = read_studio_pipeline_step(json::parse(R"({"type":"","sharpness":null,"customPluginParams":{},"warmth":-1})"));
  EXPECT_EQ(step.type, "");
  EXPECT_FALSE(step.sharpness);
  ASSERT_TRUE(step.custom_plugin_params);
  EXPECT_TRUE(step.custom_plugin_params->empty());
  EXPECT_EQ(step.warmth, -1.0);
  // The match gives a key's zero-based position, so 44 is the last of the 45 fields. Snake case
  // spellings match nothing, which makes them unknown keys.
  EXPECT_EQ(match_studio_pipeline_step_field("customRepoRoot"), 44u);
  EXPECT_EQ(match_studio_pipeline_step_field("line_darken_strength"), std::nullopt);
  // A number written as 2e0 is already floating point after parsing, so it is refused for a u32
  // and reported as 2.0. In the case with two wrong values, aiModel sorts before warmth and its
  // error wins. The last array has 46 elements, one more than the struct has fields.
  const ErrorCase cases[] = {
      {"{}", "missing field `type`"},
      {R"({"type":null})", "invalid type: null, expected a string"},
      {R"({"type":"x","scale":2})", "invalid type: integer `2`, expected a string"},
      {R"({"type":"x","sharpness":"0.5"})", "invalid type: string \"0.5\", expected f64"},
      {R"({"type":"x","interpolationMultiplier":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"type":"x","interpolationMultiplier":2e0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"type":"x","descaleHeight":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"x","descaleHeight":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"x","customPluginParams":[]})", "invalid type: sequence, expected a map"},
      {R"({"warmth":"w","aiModel":3})", "invalid type: integer `3`, expected a string"},
      {"[]", "invalid length 0, expected struct StudioPipelineStep with 45 elements"},
      {R"(["t",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,
           null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,
           null,null])",
       "invalid length 46, expected fewer elements in array"},
  };
  expect_errors(read_studio_pipeline_step, cases);
}

TEST(TypesStudioRequests, RunPlanRequest) {
  // The plan is kept as raw JSON, so null is an accepted value for it, while leaving the key out
  // is an error.
  RunStudioPlanRequest r = read_run_studio_plan_request(json::parse(R"({"plan":null,"outputDir":""})"));
  EXPECT_TRUE(r.plan.is_null());
  EXPECT_EQ(r, (RunStudioPlanRequest{.plan = nullptr, .output_dir = ""}));
  // Null leaves runId, streams and fp16 unset. The snake case output_dir is an unknown key, so its
  // wrong type is not noticed.
  r = read_run_studio_plan_request(json::parse(
      R"({"plan":{"b":[1.0,-0,18446744073709551615],"a":"x"},"outputDir":"o","runId":null,"streams":null,"fp16":null,)"
      R"("resourceLimits":[],"maxResolution":4294967295,"output_dir":5})"));
  // The raw plan keeps its number kinds: 1.0 stays floating point, -0 becomes -0.0 and the largest
  // u64 loses no digits. Object keys come out sorted, so "a" precedes "b".
  EXPECT_EQ(r.plan.dump(), R"({"a":"x","b":[1.0,-0.0,18446744073709551615]})");
  // An empty array is accepted as a ResourceLimits with all its fields at their defaults.
  EXPECT_EQ(r.resource_limits, ResourceLimits{});
  EXPECT_EQ(r.max_resolution, 4294967295u);
  // The optionals are tested for presence, so an fp16 holding false would also fail here.
  EXPECT_FALSE(r.run_id || r.streams || r.fp16);
  EXPECT_EQ(read_run_studio_plan_request(json::parse(R"([{}, null, "out"])")).output_dir, "out");
  // Both short arrays report length 2: the second position can be defaulted, so [{}] gets past it
  // and stops at outputDir, just as [{}, null] does. A plan of 1 is accepted, which lets those
  // cases reach the field they are about.
  const ErrorCase cases[] = {
      {"{}", "missing field `plan`"},
      {R"({"plan":null})", "missing field `outputDir`"},
      {R"({"plan":1,"output_dir":"o"})", "missing field `outputDir`"},
      {R"({"plan":1,"outputDir":null})", "invalid type: null, expected a string"},
      {R"({"streams":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"streams":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"maxResolution":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"fp16":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"resourceLimits":"normal"})", "invalid type: string \"normal\", expected struct ResourceLimits"},
      {R"({"extension":5,"streams":"x"})", "invalid type: integer `5`, expected a string"},
      {R"({"plan":1,"runId":7})", "invalid type: integer `7`, expected a string"},
      {R"([{}, null])", "invalid length 2, expected struct RunStudioPlanRequest with 10 elements"},
      {R"([{}])", "invalid length 2, expected struct RunStudioPlanRequest with 10 elements"},
      {"\"x\"", "invalid type: string \"x\", expected struct RunStudioPlanRequest"},
  };
  expect_errors(read_run_studio_plan_request, cases);
}

TEST(TypesStudioRequests, PreviewCancelAndValidation) {
  // Just these two keys are required; the values checked below, apart from the time, are defaults.
  RenderStudioPreviewRequest p = read_render_studio_preview_request(json::parse(R"({"plan":{},"timelineTime":3})"));
  EXPECT_EQ(p.timeline_time, 3.0);
  EXPECT_EQ(p.window_seconds, 0.1);
  EXPECT_EQ(p.max_preview_resolution, 0u);
  EXPECT_TRUE(p.apply_effects && p.warm_runner_enabled);
  EXPECT_EQ(p.warm_runner_idle_timeout_ms, 120000u);
  EXPECT_FALSE(p.run_id);
  EXPECT_EQ(read_render_studio_preview_request(json::parse(R"([{}, null, 12.5])")).timeline_time, 12.5);
  // A negative time is accepted, and the idle timeout holds the full u64 range without a detour
  // through floating point.
  EXPECT_EQ(read_render_studio_preview_request(json::parse(R"({"plan":1,"timelineTime":-1.5,"warmRunnerIdleTimeoutMs":18446744073709551615})"))
                .warm_runner_idle_timeout_ms,
            18446744073709551615ull);
  // Fields with a default may be absent but not null: windowSeconds, applyEffects and
  // maxPreviewResolution each refuse it. This differs from the optional fields, where null means
  // unset.
  const ErrorCase preview[] = {
      {R"({"plan":1})", "missing field `timelineTime`"},
      {R"({"plan":1,"timelineTime":"7"})", "invalid type: string \"7\", expected f64"},
      {R"({"plan":1,"timelineTime":null})", "invalid type: null, expected f64"},
      {R"({"windowSeconds":null})", "invalid type: null, expected f64"},
      {R"({"applyEffects":null})", "invalid type: null, expected a boolean"},
      {R"({"maxPreviewResolution":null})", "invalid type: null, expected u32"},
      {R"({"warmRunnerIdleTimeoutMs":45000.0})", "invalid type: floating point `45000.0`, expected u64"},
      {R"({"warmRunnerIdleTimeoutMs":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"plan":1,"applyEffects":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"([1,null])", "invalid length 2, expected struct RenderStudioPreviewRequest with 8 elements"},
  };
  expect_errors(read_render_studio_preview_request, preview);

  // An empty run id satisfies the reader, since presence and type are what it checks.
  EXPECT_EQ(read_cancel_studio_run_request(json::parse(R"({"runId":""})")).run_id, "");
  const ErrorCase cancel[] = {
      {"{}", "missing field `runId`"},
      {R"({"run_id":"a"})", "missing field `runId`"},
      {R"({"runId":null})", "invalid type: null, expected a string"},
      {"[]", "invalid length 0, expected struct CancelStudioRunRequest with 1 element"},
      {R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
  };
  expect_errors(read_cancel_studio_run_request, cancel);

  EXPECT_TRUE(read_studio_plan_validation_request(json::parse(R"({"plan":null})")).plan.is_null());
  // The outer array is the request in its array form and the inner one is the plan, which is kept
  // as it stands.
  EXPECT_EQ(read_studio_plan_validation_request(json::parse(R"([[1]])")).plan.dump(), "[1]");
  // A bare number is neither an object nor an array, so it fails before any field is looked for.
  const ErrorCase validation[] = {
      {"{}", "missing field `plan`"},
      {"[]", "invalid length 0, expected struct StudioPlanValidationRequest with 1 element"},
      {"[1,2]", "invalid length 2, expected fewer elements in array"},
      {"7", "invalid type: integer `7`, expected struct StudioPlanValidationRequest"},
  };
  expect_errors(read_studio_plan_validation_request, validation);
}

}  // namespace
}  // namespace tavro::types

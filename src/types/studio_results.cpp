/*
 * Turns the results of the studio commands into JSON objects. Each writer starts from an empty
 * object and assigns its keys one by one; the object keeps insertion order, so the order of the
 * statements is the order of the output. The run and preview results nest their timings by calling
 * the timing writers.
 */
#include "types/studio_results.h"

namespace tavro::types {

// Serves two places: "timings" of a run result and "timings.executor" of a preview result. A key
// renamed here changes both.
OrderedJson write_studio_run_timings(const StudioRunTimings& t) {
  OrderedJson j = OrderedJson::object();
  j["segmentExtractMs"] = t.segment_extract_ms;
  j["probeMs"] = t.probe_ms;
  j["effectsMs"] = t.effects_ms;
  j["concatMs"] = t.concat_ms;
  return j;
}

OrderedJson write_studio_preview_timings(const StudioPreviewTimings& t) {
  OrderedJson j = OrderedJson::object();
  j["parseMs"] = t.parse_ms;
  j["segmentSelectMs"] = t.segment_select_ms;
  j["executorMs"] = t.executor_ms;
  j["frameExtractMs"] = t.frame_extract_ms;
  j["workerDispatchMs"] = t.worker_dispatch_ms;
  j["inferenceOnlyMs"] = t.inference_only_ms;
  j["coldInitMs"] = t.cold_init_ms;
  j["totalMs"] = t.total_ms;
  // Not to be confused with "executorMs", a single number: this key holds the object with the
  // executor's separate phases.
  j["executor"] = write_studio_run_timings(t.executor);
  return j;
}

OrderedJson write_studio_plan_validation_result(const StudioPlanValidationResult& r) {
  OrderedJson j = OrderedJson::object();
  // Written as stored; the flag is not derived from whether the reasons list is empty.
  j["valid"] = r.valid;
  j["reasons"] = text_list(r.reasons);
  j["warnings"] = text_list(r.warnings);
  return j;
}

OrderedJson write_run_studio_plan_result(const RunStudioPlanResult& r) {
  OrderedJson j = OrderedJson::object();
  j["runId"] = r.run_id;
  j["outputPath"] = r.output_path;
  j["segmentCount"] = r.segment_count;
  j["processedStepCount"] = r.processed_step_count;
  j["renderMs"] = r.render_ms;
  j["timings"] = write_studio_run_timings(r.timings);
  return j;
}

OrderedJson write_render_studio_preview_result(const RenderStudioPreviewResult& r) {
  OrderedJson j = OrderedJson::object();
  j["runId"] = r.run_id;
  j["framePath"] = r.frame_path;
  j["renderMs"] = r.render_ms;
  j["processedStepCount"] = r.processed_step_count;
  j["fromCache"] = r.from_cache;
  j["warmHit"] = r.warm_hit;
  j["workerReuseCount"] = r.worker_reuse_count;
  j["runnerReused"] = r.runner_reused;
  // The key is assigned on every call, so it is present even when the result has no runner key.
  j["runnerKey"] = or_null(r.runner_key);
  j["warmStartMs"] = r.warm_start_ms;
  j["timings"] = write_studio_preview_timings(r.timings);
  return j;
}

OrderedJson write_cancel_studio_run_result(const CancelStudioRunResult& r) {
  OrderedJson j = OrderedJson::object();
  j["runId"] = r.run_id;
  j["cancelled"] = r.cancelled;
  return j;
}

}  // namespace tavro::types

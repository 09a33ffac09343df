/*
 * Renders a plan by cutting each segment from its source, passing the cut through its effect steps
 * as a chain of files, and joining the last file of each segment into the output. The entry point
 * creates a folder for the run and a shared state object, which the helpers use for timings,
 * finished files, progress events and cancel checks. A failure inside the segment work is caught
 * there, so that the closing event and the folder's removal happen before it is thrown on. The run
 * and the separate output path query use the same ordering and naming helpers.
 */
#include "core/studio/run_executor.h"

#include "base/text/text_forms.h"
#include "platform/secure_random.h"
#include "core/studio/segment_steps.h"
#include "core/studio/step_mapping.h"
#include "core/cache_cleanup/paths_in_use.h"
#include "core/cache_cleanup/run_files.h"
#include "core/pipeline/job_input_checks.h"
#include "core/pipeline/pipeline_job_factory.h"
#include "core/pipeline/run_pipeline_job.h"
#include "core/media_output/finished_output.h"
#include "platform/atomic_file.h"
#include "platform/same_file.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tavro::studio {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string cancelled_text(const std::string& run_id) { return "Studio run '" + run_id + "' cancelled"; }

// The context, id, control and options are references, so the caller's objects must outlive the
// run; the segments are a sorted copy of the plan's. The object is built by position, so the order
// of the fields matters.
struct RunState {
  const StudioRunContext& context;
  const std::string& run_id;
  Clock::time_point start;
  fs::path temp_dir;
  std::vector<types::StudioPlanSegment> segments;
  const StudioRunControl& control;
  const StudioRunOptions& options;
  // One file per completed segment, in run order, which is also the order of the join.
  std::vector<fs::path> finished;
  std::uint64_t processed_steps = 0;
  types::StudioRunTimings timings;

  // Either source counts: the run's own flag, or a cancel of the job group that did not go through
  // the flag. A control may come without a group.
  bool cancelled() const { return control.cancelled.load() || (control.group && control.group->cancelled()); }
  void checkpoint() const {
    if (cancelled()) throw std::runtime_error(cancelled_text(run_id));
  }
  // Events are a side channel: whatever the sink throws is swallowed, so a broken listener cannot
  // fail a render. The segment count is filled in here for every event, and a caller may pass the
  // elapsed time when it must equal a figure it already has.
  void stage(const std::string& name, StageFields fields, std::optional<std::uint64_t> elapsed = std::nullopt) const {
    fields.segment_count = segments.size();
    try {
      if (context.emit_stage)
        context.emit_stage(write_studio_run_stage_event(run_id, name, elapsed ? *elapsed : ms_since(start), fields));
    } catch (...) {
    }
  }
  void log(const std::string& line) const { context.env.send(line); }
};

// Runs one effect as a pipeline job from the current file to a new one, then makes the new file
// current so that the next step reads it. The current path moves on only after the output is known
// to exist.
void run_step(RunState& run, std::size_t i, std::size_t j, const types::StudioEffectNode& node, fs::path& current,
              CutAudio audio) {
  run.checkpoint();
  const auto step_start = Clock::now();
  // A copy, because the defaults are filled into it while the plan's node stays as it was.
  types::StudioPipelineStep step = node.step;
  fill_interpolation_step_defaults(step);
  const std::size_t count = run.segments[i].resolved_effects.size();
  // Both indexes make the name unique within the run: the second step of the first segment writes
  // segment_0_step_1_ plus its type, while the log line below counts from 1 and calls it segment 1
  // effect 2.
  const fs::path output =
      run.temp_dir / ("segment_" + std::to_string(i) + "_step_" + std::to_string(j) + "_" + step.type + ".mp4");
  StageFields f;
  f.segment_index = i;
  f.step_index = j;
  f.step_count = count;
  f.step_type = step.type;
  run.stage("step_started", f);
  run.log("[studio] running segment " + std::to_string(i + 1) + " effect " + std::to_string(j + 1) + " (" + step.type +
          ")");

  const engine::JobKind kind = studio_step_job_kind(step.type);
  engine::PipelineJob job = pipeline::new_pipeline_job(current.string(), output.string(), kind);
  job.resource_limits = run.options.resource_limits;
  job.preview_enabled = false;
  studio_step_job(step, StepRunSettings{run.options.max_resolution, run.options.fp16}, job);
  const auto& env = run.context.env;
  resolve_trt_engine_fallback(*env.host, env.adapter_for(kind), job, [&env](const std::string& l) { env.send(l); });
  // Set after the step's settings and the engine fallback have been applied to the job, so the
  // run's encoder parameters and extension are the ones that stand.
  job.ffmpeg_params = run.options.ffmpeg_params;
  job.extension = run.options.extension;
  // The segment's sound (its cut's audio track) goes back onto the step's output, so that the
  // joined export keeps it in sync.
  // (The colour fix also takes the step's input as its reference picture.)
  job.audio_source = current.string();
  // A preview only takes pictures from the step's file: its sound would be one more re-mux.
  job.audio_mode = audio == CutAudio::None || run.options.pictures_only ? types::AudioMode::Discard
                                                                         : types::AudioMode::Copy;
  job.streams = run.options.streams;
  pipeline::run_pipeline_job(env.pipeline_services(), std::move(job), run.options.warm_session);
  // A job that returns without an exception has not yet shown that it wrote a file; without this
  // check the next step or the join would fail on a missing input, with a less useful text.
  if (!fs::exists(output)) throw std::runtime_error("Pipeline failed: the step wrote no output at " + output.string());

  const std::uint64_t took = ms_since(step_start);
  run.timings.effects_ms += took;
  current = output;
  run.processed_steps++;
  f.stage_ms = took;
  run.stage("step_completed", f);
}

// The export's file: "<output folder>/<name>", the name from the first segment's clip unless the
// run names it.
fs::path output_file_of(const std::vector<types::StudioPlanSegment>& run_order, const StudioRunOptions& options) {
  // The name is derived from the first segment, so an empty plan has to stop before front() is
  // called.
  if (run_order.empty()) throw std::runtime_error("Studio plan has no segments");
  const std::string name = pipeline::validate_output_filename(run_order.front().source.clip_path, "studio",
                                                              options.extension, options.output_filename, "");
  return pipeline::current_dir_checked(options.output_dir) / name;
}

// The export's file, refused when it is one of the clips the run reads.
fs::path studio_output_path(const RunState& run) {
  const fs::path output = output_file_of(run.segments, run.options);
  std::vector<fs::path> clips;
  for (const auto& s : run.segments) clips.emplace_back(s.source.clip_path);
  // Checked before anything is cut, so a clash with a source costs no rendering and the source is
  // not overwritten.
  if (auto clip = platform::input_at_output(output, clips))
    throw std::runtime_error("Failed to run studio plan: " + platform::output_is_input_text(output, *clip));
  return output;
}

// The one segment's file moved to the output (copied when the two folders lie on different file
// systems); the run's folder, which holds the file, goes with the run.
void take_single_segment(const fs::path& file, const fs::path& output, const process::LedgerPlace& partials) {
  std::error_code ec;
  // Within one file system the rename needs no second copy of the data. Any error leads to the
  // copy below, not only the one for different file systems.
  fs::rename(file, output, ec);
  if (!ec) return;
  // The copy goes through the listed partial name, so a crash mid-copy leaves a file the next start
  // knows; it is synced before it takes the output's name.
  const media_output::TemporaryOutput temp(output, partials);
  try {
    platform::copy_file_atomically(file, output, temp.path());
  } catch (const platform::FileStepError& e) {
    throw std::runtime_error("Failed to put the studio output in place at " + output.string() + ": " + e.cause());
  }
}

// Works in three passes: find out which sources have sound, render each segment to its last file,
// then put the output in place. The sound pass must finish first, because the cut of the first
// segment already depends on whether a later source has sound.
types::RunStudioPlanResult run_studio_segments(RunState& run) {
  const auto& tools = *run.context.env.tools;
  const fs::path output = studio_output_path(run);
  // Every cut carries audio when any source has some: silence fills the segments without, so the
  // joined file has one continuous track.
  std::vector<bool> source_audio;
  bool any_audio = false;
  {
    const auto t = Clock::now();
    for (const auto& s : run.segments) {
      const auto probe = [&tools](const std::string& file) { return has_audio_stream(tools, file); };
      const std::string& clip = s.source.clip_path;
      // With a cache the probe is handed over for it to use; without one each segment's clip is
      // probed here, even when several segments share a clip.
      source_audio.push_back(run.options.source_sound ? run.options.source_sound->has_sound(clip, probe) : probe(clip));
      any_audio = any_audio || source_audio.back();
    }
    run.timings.probe_ms += ms_since(t);
  }
  for (std::size_t i = 0; i < run.segments.size(); ++i) {
    run.checkpoint();
    const auto seg_start = Clock::now();
    const auto& seg = run.segments[i];
    StageFields f;
    f.segment_index = i;
    f.step_count = seg.resolved_effects.size();
    run.stage("segment_started", f);

    const fs::path cut = run.temp_dir / ("segment_" + std::to_string(i) + "_input.mp4");
    // With one source that has sound and one without, the cuts are FromSource and Silence; when no
    // source has sound, every cut is None and the steps discard audio as well.
    const CutAudio audio = !any_audio ? CutAudio::None : source_audio[i] ? CutAudio::FromSource : CutAudio::Silence;
    auto t = Clock::now();
    // The length is kept at 0.001 s or more: a segment from 5.0 to 5.0, or one whose end lies
    // before its start, still asks for a cut of positive length.
    extract_studio_segment_clip(tools, seg.source.clip_path, seg.source.start_time,
                                std::max(seg.source.end_time - seg.source.start_time, 0.001), cut, audio,
                                run.options.pictures_only);
    run.timings.segment_extract_ms += ms_since(t);
    if (!run.options.pictures_only) {
      t = Clock::now();
      probe_video_dimensions(tools, cut);
      run.timings.probe_ms += ms_since(t);
    }

    std::vector<types::StudioEffectNode> effects = seg.resolved_effects;
    // Nodes with equal order keep their order in the plan. The step index used in names and events
    // is the position after this sort, not the node's own order value.
    std::stable_sort(effects.begin(), effects.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    fs::path current = cut;
    for (std::size_t j = 0; j < effects.size(); ++j) run_step(run, i, j, effects[j], current, audio);

    f.stage_ms = ms_since(seg_start);
    run.stage("segment_completed", f);
    // For a segment without effects this is the cut itself.
    run.finished.push_back(current);
  }

  // Read once more before the output's folder is created, so a run cancelled by now leaves the
  // output location untouched.
  run.checkpoint();
  std::error_code ec;
  fs::create_directories(output.parent_path(), ec);
  if (ec) throw std::runtime_error("Failed to create studio output directory: " + ec.message());
  const auto t = Clock::now();
  // The export's temporary file beside the output is listed as a partial output while it is written.
  process::LedgerPlace partials;
  if (run.context.env.partial_outputs && run.context.app_data_dir)
    if (const auto app_data = run.context.app_data_dir()) partials = run.context.env.partial_outputs->place(*app_data / ".tavro");
  // The shortcut needs both conditions: a pictures-only run with two segments still has to be
  // joined.
  if (run.options.pictures_only && run.finished.size() == 1) take_single_segment(run.finished.front(), output, partials);
  else concat_studio_segments(tools, run.finished, output, run.temp_dir, partials);
  run.timings.concat_ms = ms_since(t);

  types::RunStudioPlanResult result;
  result.run_id = run.run_id;
  result.output_path = output.string();
  result.segment_count = run.segments.size();
  result.processed_step_count = run.processed_steps;
  // Counted from the entry of the run, so it also covers the creation of the run's folder and is
  // more than the sum of the stage timings.
  result.render_ms = ms_since(run.start);
  result.timings = run.timings;
  return result;
}

}  // namespace

// Members absent from the request keep the defaults of the options type; the fallbacks 1, 0 and
// false repeat those defaults and have to change together with them. The warm session, the
// pictures-only flag and the sound cache are not part of the request and are left for the caller
// to set.
StudioRunOptions studio_run_options(const types::RunStudioPlanRequest& r) {
  StudioRunOptions o;
  o.output_dir = r.output_dir;
  if (r.ffmpeg_params) o.ffmpeg_params = *r.ffmpeg_params;
  if (r.extension) o.extension = *r.extension;
  o.output_filename = r.output_filename;
  if (r.resource_limits) o.resource_limits = *r.resource_limits;
  o.streams = r.streams.value_or(1);
  o.max_resolution = r.max_resolution.value_or(0);
  o.fp16 = r.fp16.value_or(false);
  return o;
}

nlohmann::ordered_json write_studio_run_stage_event(const std::string& run_id, const std::string& stage,
                                                   std::uint64_t elapsed_ms, const StageFields& f) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["runId"] = run_id;
  j["stage"] = stage;
  j["elapsedMs"] = elapsed_ms;
  // Presence is tested, not the value, so an index of 0 is still written.
  if (f.stage_ms) j["stageMs"] = *f.stage_ms;
  if (f.segment_index) j["segmentIndex"] = *f.segment_index;
  if (f.segment_count) j["segmentCount"] = *f.segment_count;
  if (f.step_index) j["stepIndex"] = *f.step_index;
  if (f.step_count) j["stepCount"] = *f.step_count;
  if (f.step_type) j["stepType"] = *f.step_type;
  if (f.message) j["message"] = *f.message;
  return j;
}

std::vector<types::StudioPlanSegment> segments_in_run_order(const std::vector<types::StudioPlanSegment>& segments) {
  std::vector<types::StudioPlanSegment> sorted = segments;
  // Segments at (start 2, track 0), (start 0, track 1) and (start 0, track 0) come out as third,
  // second, first. Comparing the starts both ways leaves the track order to decide only between
  // equal starts.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    if (a.timeline.start < b.timeline.start) return true;
    if (b.timeline.start < a.timeline.start) return false;
    return a.timeline.track_order < b.timeline.track_order;
  });
  return sorted;
}

// Only works out the path; the check against the source clips is made by the run itself.
fs::path studio_output_file(const types::StudioPlan& plan, const StudioRunOptions& options) {
  return output_file_of(segments_in_run_order(plan.segments), options);
}

types::RunStudioPlanResult execute_studio_plan(const StudioRunContext& context, const std::string& run_id,
                                               const types::StudioPlan& plan, const StudioRunControl& control,
                                               const StudioRunOptions& options) {
  const auto start = Clock::now();
  // An export without a folder would land wherever the process happens to run.
  if (text::trim(options.output_dir).empty()) throw std::runtime_error("Studio output directory is empty");
  const auto app_data = context.app_data_dir ? context.app_data_dir() : std::nullopt;
  if (!app_data) throw std::runtime_error("Could not determine the application data folder");
  // A fresh UUID gives each run its own folder, so runs at the same time cannot mix up their
  // equally named segment files.
  const fs::path temp_dir = *app_data / ".tavro" / "cache" / "studio" / platform::new_uuid_v4();
  std::error_code ec;
  fs::create_directories(temp_dir, ec);
  if (ec) throw std::runtime_error("Failed to create studio temp dir: " + ec.message());
  std::optional<cache_cleanup::PathInUse> held;
  if (context.env.paths_in_use) held.emplace(*context.env.paths_in_use, temp_dir);
  // The run's folder goes with the run, also when the application is killed (the next start
  // removes it then).
  std::optional<cache_cleanup::RunFile> owned;
  if (context.env.run_files) owned.emplace(*context.env.run_files, *app_data / ".tavro" / "cache", temp_dir);

  RunState run{context, run_id, start, temp_dir, segments_in_run_order(plan.segments), control, options, {}, 0, {}};
  run.stage("run_started", {}, 0);
  types::RunStudioPlanResult result;
  // Empty means success. Holding the text instead of letting the exception pass lets both outcomes
  // share the cleanup below.
  std::string failure;
  try {
    result = run_studio_segments(run);
  } catch (const std::exception& e) {
    // A failure that a cancel caused (a child ended under a step) reads as the cancel.
    failure = run.cancelled() ? cancelled_text(run_id) : e.what();
  }
  if (failure.empty()) {
    StageFields f;
    f.stage_ms = result.render_ms;
    f.step_count = result.processed_step_count;
    // The render time is passed as the elapsed time, so both figures in the event agree with the
    // returned result.
    run.stage("run_completed", f, result.render_ms);
  } else {
    StageFields f;
    // The result was never filled in on this path, so the count of completed steps comes from the
    // run's state.
    f.step_count = run.processed_steps;
    f.message = failure;
    run.stage("run_failed", f);
  }
  // The order matters: the in-use hold is dropped before the folder is removed, and the run-file
  // entry is given up last, so a kill during the removal still leaves the folder to the next
  // start. A removal error lands in the error code and does not change the run's outcome.
  held.reset();
  fs::remove_all(temp_dir, ec);
  owned.reset();
  if (!failure.empty()) throw std::runtime_error(failure);
  return result;
}

}  // namespace tavro::studio

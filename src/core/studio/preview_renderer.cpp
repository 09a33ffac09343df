/*
 * Renders a short clip around one timeline time and answers with a still from it. The request is
 * checked, the active segment is cut down to a window, and a one-segment plan is sent to
 * execute_studio_plan. With the warm runner enabled, a session is registered first and its stored
 * clip may answer without a render; otherwise the new clip is handed to the session after its
 * still is taken. Clips that no session records are deleted here. The sessions and the register of
 * runs live in ctx.studio and outlast the call.
 */
#include "core/studio/preview_renderer.h"

#include "base/text/text_forms.h"
#include "platform/secure_random.h"
#include "core/studio/plan_checks.h"
#include "core/studio/preview_keys.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tavro::studio {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Clamping to 0 keeps a reversed pair from turning into a huge unsigned number; parts of a
// millisecond are cut off.
std::uint64_t ms_between(Clock::time_point a, Clock::time_point b) {
  return b <= a ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

// A window cut at the source's end holds its last frame before the requested time: when the
// still cannot be taken at that time, it is taken at the clip's last frame. (The clip's frames
// are not listed up front: that would cost every still one more child.)
std::string take_still(const PreviewContext& ctx, const std::string& video, double seconds) {
  try {
    return ctx.extract_frame(video, seconds);
  } catch (const std::exception&) {
    const auto last = ctx.last_frame ? ctx.last_frame(video) : std::nullopt;
    // The bare throw passes on the first extraction's error. The retry happens only when the
    // requested time lies past the last frame, for example 1.19 with a last frame at 1.16; an
    // earlier time failed for another reason.
    if (!last || !(seconds > *last)) throw;
    return ctx.extract_frame(video, *last);
  }
}

// A taker that cannot start is no failure: the still is then taken from the finished clip.
std::unique_ptr<EarlyStill> start_early_still(const PreviewContext& ctx, double seconds) {
  try {
    return ctx.start_still(seconds);
  } catch (const std::exception& e) {
    ctx.log(std::string("[studio][preview] still taker not started: ") + e.what());
    return nullptr;
  }
}

// The error_code form does not throw for a file system error, which matters in the catch blocks,
// where a new exception would replace the real one.
void remove_quietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

void trim_preview_stills(const fs::path& folder, std::size_t keep) {
  std::error_code ec;
  // The stills are collected first and removed after the loop, so the folder is not changed while
  // it is being read. Only names of the form frame_*.jpg count, which leaves the preview_*.mp4
  // clips alone.
  std::vector<std::pair<fs::file_time_type, fs::path>> stills;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("frame_", 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".jpg") != 0) continue;
    std::error_code e;
    if (!it->is_regular_file(e)) continue;
    stills.emplace_back(it->last_write_time(e), it->path());
  }
  if (stills.size() <= keep) return;
  // Newest first, so the entries from index keep onwards are the oldest: with 5 stills and keep 3,
  // indexes 3 and 4 go.
  std::sort(stills.begin(), stills.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = keep; i < stills.size(); ++i) fs::remove(stills[i].second, ec);
}

types::RenderStudioPreviewResult render_studio_preview(const PreviewContext& ctx,
                                                       const types::RenderStudioPreviewRequest& request) {
  const auto t_start = Clock::now();
  types::RenderStudioPreviewResult result;
  auto& timings = result.timings;

  const auto reasons = check_studio_plan(request.plan);
  if (!reasons.empty()) throw std::runtime_error(invalid_plan_text(reasons));
  auto t = Clock::now();
  // check_studio_plan has parsed the plan once already; parse_ms covers this second parse alone.
  const types::StudioPlan plan = parse_studio_plan(request.plan);
  timings.parse_ms = ms_between(t, Clock::now());
  for (const auto& w : studio_plan_overlap_warnings(plan)) ctx.log("[studio][warning] " + w);

  result.run_id = request.run_id ? *request.run_id : platform::new_uuid_v4();

  t = Clock::now();
  auto active = find_active_segment(plan.segments, request.timeline_time);
  if (!active) throw std::runtime_error("No active segment at requested timeline time");
  const PreviewWindow window = preview_window(*active, request.timeline_time, request.window_seconds);
  timings.segment_select_ms = ms_between(t, Clock::now());

  types::StudioPlanSegment segment = *active;
  // Only the copy is narrowed. The effects key and the step count of a cached answer still read
  // the untouched segment in active. The 0.001 keeps the range from being empty.
  segment.source.start_time = window.start;
  segment.source.end_time = std::max(window.end, window.start + 0.001);
  if (!request.apply_effects) segment.resolved_effects.clear();
  types::StudioPlan one;
  one.project_id = plan.project_id;
  one.generated_at = plan.generated_at;
  one.version = plan.version;
  one.has_adjustment_layers = plan.has_adjustment_layers;
  one.segments.push_back(segment);

  const auto app_data = ctx.run.app_data_dir ? ctx.run.app_data_dir() : std::nullopt;
  if (!app_data) throw std::runtime_error("Could not determine the application data folder");
  const fs::path preview_dir = *app_data / ".tavro" / "cache" / "studio-preview";
  std::error_code ec;
  fs::create_directories(preview_dir, ec);
  if (ec) throw std::runtime_error("Failed to create preview dir: " + ec.message());

  StudioRunOptions options;
  options.output_dir = preview_dir.string();
  options.ffmpeg_params = kPreviewFfmpegParams;
  options.extension = "mp4";
  // A new name for each render keeps it from overwriting a clip that a session still holds.
  options.output_filename = "preview_" + platform::new_uuid_v4() + ".mp4";
  options.streams = 1;
  options.max_resolution = request.max_preview_resolution;
  options.fp16 = false;
  options.pictures_only = true;
  options.source_sound = &ctx.studio.source_sound;

  const std::string effects_key = preview_effects_key(*active, request.max_preview_resolution, request.apply_effects);
  const std::string cache_key =
      preview_cache_key(plan.project_id, active->source.clip_path, window.start, window.end, window.length,
                        request.apply_effects);
  // Everything from here to the finished still counts as dispatch time, including the session
  // lookup; the render's own time is subtracted at the end.
  const auto dispatch_start = Clock::now();

  auto& sessions = ctx.studio.sessions;
  std::optional<std::string> session_key;
  bool session_warm = false;
  if (request.warm_runner_enabled) {
    t = Clock::now();
    session_key = preview_session_key(effects_key);
    const auto info = sessions.register_session(*session_key, request.warm_runner_idle_timeout_ms);
    result.runner_reused = info.existed;
    result.worker_reuse_count = info.reuse_count;
    // This is the state before the render. mark_warm comes later, so the first render in a session
    // still counts as cold.
    session_warm = info.warm;
    result.runner_key = *session_key;
    options.warm_session = pipeline::WarmRunnerSession{*session_key, info.idle_timeout_ms};
    result.warm_start_ms = ms_between(t, Clock::now());

    const std::string count = std::to_string(result.worker_reuse_count);
    const auto clip = sessions.lookup(*session_key);
    if (!clip) {
      ctx.log("[studio][preview-warm] miss_reason=key_not_found session=" + *session_key + " reuse_count=" + count);
    } else {
      // The key holds the window's bounds, yet different times can share it near the source's
      // start. With source 10 to 20 and a window of 2, times 0.2 and 0.8 both give 10 to 12, so
      // the second preview takes another still from the same clip.
      const bool same_key = clip->cache_key == cache_key;
      const bool in_range = window.source_time >= clip->range_start && window.source_time <= clip->range_end;
      std::error_code e;
      const bool present = fs::exists(clip->clip_path, e);
      if (same_key && in_range && present) {
        ctx.log("[studio][preview-warm] hit session=" + *session_key + " reuse_count=" + count);
        t = Clock::now();
        // The clip begins at range_start, so the source time becomes an offset: 10.8 in a clip
        // from 10 is taken at 0.8.
        result.frame_path = take_still(ctx, clip->clip_path, std::max(window.source_time - clip->range_start, 0.0));
        const auto done = Clock::now();
        timings.frame_extract_ms = ms_between(t, done);
        timings.worker_dispatch_ms = ms_between(dispatch_start, done);
        result.from_cache = true;
        result.warm_hit = true;
        result.processed_step_count = request.apply_effects ? active->resolved_effects.size() : 0;
        timings.total_ms = ms_between(t_start, Clock::now());
        return result;
      }
      // The first failed test names the reason; "worker_dead" is logged when the clip's file is
      // gone.
      const char* reason = !same_key ? "key_not_found" : !in_range ? "cache_range_miss" : "worker_dead";
      ctx.log(std::string("[studio][preview-warm] miss_reason=") + reason + " session=" + *session_key +
              " reuse_count=" + count);
    }
  }

  types::RunStudioPlanResult run;
  {
    // The guard lives to the end of this block, so the run stays registered while the still is
    // taken and the clip is stored or removed.
    StudioRunGuard guard = ctx.studio.runs.register_run(result.run_id, ctx.run.env.group);
    const double seconds = std::max(window.source_time - window.start, 0.0);
    // The taker starts before the render and is declared after the guard, so it is destroyed
    // first. It stays null when there is no start_still or when starting failed.
    std::unique_ptr<EarlyStill> early = ctx.start_still ? start_early_still(ctx, seconds) : nullptr;
    run = execute_studio_plan(ctx.run, result.run_id, one, *guard.control(), options);
    t = Clock::now();
    try {
      // take may answer nothing, and then the still comes from the finished clip.
      std::optional<std::string> still = early ? early->take(run.output_path) : std::nullopt;
      result.frame_path = still ? *still : take_still(ctx, run.output_path, seconds);
    } catch (...) {
      // No session knows the clip yet, so it would stay on disk if it were not removed before the
      // error goes on.
      remove_quietly(run.output_path);
      throw;
    }
    timings.frame_extract_ms = ms_between(t, Clock::now());
    if (session_key) {
      try {
        sessions.mark_warm(*session_key);
        // The stored range is the window that was rendered; the next lookup tests its source time
        // against it and counts its offset from the start. From here on the file belongs to the
        // session.
        sessions.store_clip(*session_key, StudioPreviewClip{cache_key, run.output_path, window.start, window.end});
      } catch (const std::exception&) {
        // The sessions were cleared meanwhile: nothing records the clip, so it goes now.
        remove_quietly(run.output_path);
      }
    } else {
      // Without a session nothing would ever read the clip again.
      remove_quietly(run.output_path);
    }
  }
  const auto done = Clock::now();
  result.render_ms = run.render_ms;
  result.processed_step_count = run.processed_step_count;
  // Here warm_hit means that the session was warm before this render, not that a stored clip was
  // used; from_cache tells the two apart.
  result.warm_hit = session_key ? session_warm : false;
  timings.executor_ms = run.render_ms;
  timings.inference_only_ms = run.timings.effects_ms;
  // A cold session's whole render time is booked as start-up; without a session it is 0.
  timings.cold_init_ms = session_key && !session_warm ? run.render_ms : 0;
  const std::uint64_t dispatch = ms_between(dispatch_start, done);
  // Dispatch is what remains beside the render: 1200 ms in all with 900 ms of rendering gives 300.
  // The comparison prevents an unsigned wrap when render_ms is the larger.
  timings.worker_dispatch_ms = dispatch > run.render_ms ? dispatch - run.render_ms : 0;
  timings.executor = run.timings;
  timings.total_ms = ms_between(t_start, Clock::now());
  return result;
}

}  // namespace tavro::studio

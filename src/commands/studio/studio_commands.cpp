#include "commands/studio/studio_commands.h"

#include "core/files/file_access.h"
#include "core/files/file_error.h"
#include "core/media/pending_still.h"
#include "core/media/preview_folder.h"
#include "core/media/preview_frames.h"
#include "core/pipeline/decoded_still.h"
#include "base/text/text_forms.h"
#include "platform/secure_random.h"
#include "core/studio/plan_checks.h"
#include "core/studio/preview_renderer.h"
#include "core/studio/run_executor.h"
#include "core/studio/segment_steps.h"
#include "core/studio/studio_service.h"
#include "commands/surface/app_handle.h"
#include "platform/known_folders.h"
#include "types/studio_requests.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro::studio {

namespace {

using studio::checked_studio_plan;
using studio::execute_studio_plan;
using studio::kKeptPreviewStills;
using studio::last_frame_time;
using studio::PreviewContext;
using studio::render_studio_preview;
using studio::StudioRunContext;
using studio::StudioRunGuard;
using studio::StudioRunOptions;
using studio::studio_run_options;
using studio::StudioService;
using studio::trim_preview_stills;
using studio::validate_studio_plan;
using surface::AppHandle;
using surface::CommandArgs;
using surface::CommandMode;
using surface::Json;

void log_line(const AppHandle& app, const std::string& line) {
  try {
    app.emit("ffmpeg-log", line);
  } catch (...) {
  }
}

StudioRunContext run_context(const AppHandle& app, const jobs::JobEnvironment& env) {
  return StudioRunContext{
      env,
      [&app](const nlohmann::ordered_json& payload) { app.emit("studio-run-stage", payload); },
      [] { return platform::app_data_dir(); },
  };
}

Json to_reply(const types::OrderedJson& value) { return Json::parse(value.dump()); }

// A new still of the studio preview, once the preview folder holds no more than its bound of them.
std::string bounded(std::string still) {
  trim_preview_stills(media::preview_frames_dir(), kKeptPreviewStills);
  return still;
}

// The preview's still, taken by an FFmpeg started beside the render.
class PreviewStillAhead final : public studio::EarlyStill {
 public:
  PreviewStillAhead(const AppHandle* app, double seconds) : still_(app, seconds) {}
  std::optional<std::string> take(const std::string& clip) override {
    auto still = still_.take(clip);
    if (still) return bounded(std::move(*still));
    return still;
  }

 private:
  media::PendingStill still_;
};

// The clips a plan reads, as the page sent them.
std::vector<std::string> clip_paths(const Json& plan) {
  std::vector<std::string> clips;
  if (!plan.is_object() || !plan.contains("segments") || !plan["segments"].is_array()) return clips;
  for (const auto& segment : plan["segments"]) {
    if (!segment.is_object() || !segment.contains("source") || !segment["source"].is_object()) continue;
    const Json& source = segment["source"];
    if (source.contains("clipPath") && source["clipPath"].is_string()) clips.push_back(source["clipPath"]);
  }
  return clips;
}

// The export's file as the run names it; none when the run refuses its folder or name itself.
std::optional<std::string> export_file(const types::StudioPlan& plan, const StudioRunOptions& options) {
  if (text::trim(options.output_dir).empty()) return std::nullopt;
  try {
    return studio::studio_output_file(plan, options).string();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Read access for every clip a plan reads (app/command_access.cpp): the file access model's
// refusal, prefixed; a clip missing from a readable place is left to the plan check.
void read_clips(const AppHandle& app, const Json& plan, const std::string& prefix) {
  try {
    for (const auto& clip : clip_paths(plan)) app.file_access.read(files::as_used_from_working_folder(clip), files::Missing::PassThrough);
  } catch (const files::FileError& e) {
    throw std::runtime_error(prefix + e.what());
  }
}

}  // namespace

void register_studio_commands(surface::CommandTable& table,
                              surface::FromApp<std::shared_ptr<const jobs::JobEnvironment>> environment) {
  table.add("validate_studio_plan", CommandMode::Async,
            surface::value_command([](const CommandArgs& args, const AppHandle& app) {
              auto request = args.record<types::StudioPlanValidationRequest>(
                  "request", types::read_studio_plan_validation_request);
              // A clip the page may not read is named as such, so that no answer tells whether a
              // file exists outside the allowed places.
              const studio::ClipAccess access = [&app](const std::string& clip) -> std::optional<std::string> {
                try {
                  app.file_access.read(files::as_used_from_working_folder(clip), files::Missing::PassThrough);
                  return std::nullopt;
                } catch (const files::FileError& e) {
                  return std::string(e.what());
                }
              };
              return to_reply(types::write_studio_plan_validation_result(validate_studio_plan(request.plan, access)));
            }));

  table.add("cancel_studio_run", CommandMode::Async, surface::value_command([](const CommandArgs& args, const AppHandle& app) {
              auto request = args.record<types::CancelStudioRunRequest>("request", types::read_cancel_studio_run_request);
              types::CancelStudioRunResult result;
              result.run_id = request.run_id;
              result.cancelled = app.services.studio.runs.request_cancel(request.run_id);
              return to_reply(types::write_cancel_studio_run_result(result));
            }));

  table.add("run_studio_plan", CommandMode::AsyncBlocking,
            surface::value_command([environment](const CommandArgs& args, const AppHandle& app) {
              auto request = args.record<types::RunStudioPlanRequest>("request", types::read_run_studio_plan_request);
              // Before the plan check, whose missing-clip text would tell whether a file exists anywhere.
              const std::string failed = "Failed to run studio plan: ";
              read_clips(app, request.plan, failed);
              try {
                if (!text::trim(request.output_dir).empty()) app.file_access.output_folder(files::as_used_from_working_folder(request.output_dir));
              } catch (const files::FileError& e) {
                throw std::runtime_error(failed + e.what());
              }
              StudioService& studio = app.services.studio;
              const types::StudioPlan plan =
                  checked_studio_plan(request.plan, [&app](const std::string& line) { log_line(app, line); });
              StudioRunOptions options = studio_run_options(request);
              // The export is a new file: a taken name (an earlier export's, say) moves to the next free one.
              std::optional<files::PendingOutput> output;
              if (auto file = export_file(plan, options)) {
                std::vector<std::string> clips;
                for (const auto& segment : plan.segments) clips.push_back(files::as_used_from_working_folder(segment.source.clip_path));
                try {
                  output.emplace(app.file_access, app.file_access.create_output(files::as_used_from_working_folder(*file), clips, files::Missing::PassThrough));
                } catch (const files::FileError& e) {
                  throw std::runtime_error(failed + e.what());
                }
                if (output->path().filename() != std::filesystem::path(*file).filename())
                  options.output_filename = output->path().filename().string();
              }
              const std::string run_id = request.run_id ? *request.run_id : platform::new_uuid_v4();
              const std::shared_ptr<const jobs::JobEnvironment> env = environment(app);
              types::RunStudioPlanResult result;
              {
                StudioRunGuard guard = studio.runs.register_run(run_id, env->group);
                result = execute_studio_plan(run_context(app, *env), run_id, plan, *guard.control(), options);
              }
              if (output) output->settle();
              return to_reply(types::write_run_studio_plan_result(result));
            }));

  table.add("render_studio_preview", CommandMode::AsyncBlocking,
            surface::value_command([environment](const CommandArgs& args, const AppHandle& app) {
              auto request =
                  args.record<types::RenderStudioPreviewRequest>("request", types::read_render_studio_preview_request);
              // Before the plan check, whose missing-clip text would tell whether a file exists anywhere.
              read_clips(app, request.plan, "");
              const std::shared_ptr<const jobs::JobEnvironment> env = environment(app);
              PreviewContext context{
                  app.services.studio,
                  run_context(app, *env),
                  [&app](const std::string& line) { log_line(app, line); },
                  [&app](const std::string& video, double seconds) {
                    return bounded(media::extract_rendered_clip_still(&app, video, seconds));
                  },
                  [env](const std::string& video) { return last_frame_time(*env->tools, video); },
                  [&app](double seconds) -> std::unique_ptr<studio::EarlyStill> {
                    // A still decoded in this process from the finished clip needs no FFmpeg
                    // started ahead: that start would cost more than the decoding.
                    if (pipeline::decoded_stills_available()) return nullptr;
                    return std::make_unique<PreviewStillAhead>(&app, seconds);
                  },
              };
              return to_reply(types::write_render_studio_preview_result(render_studio_preview(context, request)));
            }));
}

}  // namespace tavro::studio

#include "commands/jobs/register_jobs_commands.h"
#include "base/runtime/log_line_stream.h"

#include "core/jobs/effect_job.h"
#include "core/jobs/engine_build.h"
#include "core/jobs/inference_lookups.h"
#include "core/jobs/interpolation_job.h"
#include "core/jobs/job_path_guard.h"
#include "core/jobs/restoration_job.h"
#include "core/jobs/resume_frames.h"
#include "core/jobs/upscaling_job.h"
#include "core/media/guarded_paths.h"
#include "platform/known_folders.h"
#include "platform/process/job_group.h"
#include "commands/surface/app_handle.h"

#include <exception>
#include <filesystem>
#include <optional>


namespace tavro::jobs {

namespace {

using surface::AppHandle;
using surface::CommandArgs;
using surface::CommandMode;
using surface::Json;

template <typename Request>
using Body = std::string (*)(const JobEnvironment&, const Request&);

// The text a job's failures begin with, for its path refusals too.
template <typename Request>
using FailurePrefix = std::string (*)(const Request&);

// The file a job writes.
template <typename Request>
using OutputFile = std::filesystem::path (*)(const Request&);

// What a job checks of its request, with the page's access, before its body runs; optional.
template <typename Request>
using Precheck = void (*)(const AppHandle&, const JobEnvironment&, const Request&);

// The output file as the guard sees it; none when its name is bad, which the job itself refuses
// in its own words.
template <typename Request>
std::optional<std::string> output_file_of(OutputFile<Request> output_file, const Request& request) {
  try {
    return output_file(request).string();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The page's jobs: the request's input, output folder and output file pass the guard before
// anything runs.
template <typename Request>
void add_job(surface::CommandTable& table, const char* name, Request (*reader)(const types::Json&), Body<Request> body,
             FailurePrefix<Request> prefix, OutputFile<Request> output_file, JobEnvironmentFactory environment,
             Precheck<Request> precheck = nullptr) {
  table.add(name, CommandMode::AsyncBlocking,
            surface::value_command([reader, body, prefix, output_file, environment, precheck](const CommandArgs& args,
                                                                                            const AppHandle& app) {
              Request request = args.record<Request>("request", reader);
              guard_job_paths(app.granted_paths, {{request.input_file}, request.output_dir, output_file_of(output_file, request)},
                              prefix(request));
              std::shared_ptr<const JobEnvironment> env = environment(app);
              if (precheck) precheck(app, *env, request);
              return Json(body(*env, request));
            }));
}

// A custom plug-in's repository root names a folder whose code the plug-in runner loads: once the
// plug-in's own policy allows an override (its refusal keeps its words), the folder must be one the
// page may read. A relative root is refused by the plug-in adapter itself.
void guard_effect_repo_root(const AppHandle& app, const JobEnvironment& env, const types::EffectRequest& r) {
  if (r.effect_type != "custom" || !r.custom_repo_root) return;
  check_custom_plugin(env, r);
  const std::string& root = *r.custom_repo_root;
  if (root.empty() || root.front() != '/') return;
  guard_job_paths(app.granted_paths, {{root}, std::nullopt, std::nullopt}, r.effect_type + " failed: ");
}

EngineBuildEnvironment engine_build_environment(const AppHandle& app) {
  EngineBuildEnvironment env;
  env.app_data_dir = [] { return platform::app_data_dir(); };
  env.folders = python_runtime::current_host_folders();
  env.emit = [&app](const std::string& event, const std::string& line) { app.emit(event, line); };
  env.pipelines = &app.services.pipelines;
  // A build is a job of its own: the stop request and the exit cancel it through its token.
  env.group = app.services.jobs.start();
  return env;
}

}  // namespace

void register_jobs_commands(surface::CommandTable& table) { register_jobs_commands(table, system_job_environment); }

void register_jobs_commands(surface::CommandTable& table, JobEnvironmentFactory environment) {
  add_job<types::UpscalingRequest>(
      table, "run_upscaling", types::read_upscaling_request, run_upscaling_job,
      [](const types::UpscalingRequest&) { return std::string("Pipeline failed: "); }, upscaling_output_file,
      environment);
  for (const char* name : {"run_rife_trt", "run_cain_trt", "run_gmfss_trt", "run_vfimamba"})
    add_job<types::CainTrtRequest>(
        table, name, types::read_cain_trt_request, run_interpolation_job,
        [](const types::CainTrtRequest&) { return std::string("Interpolation failed: "); }, interpolation_output_file,
        environment);
  add_job<types::EffectRequest>(
      table, "run_effect", types::read_effect_request, run_effect_job,
      [](const types::EffectRequest& r) { return r.effect_type + " failed: "; }, effect_output_file, environment,
      guard_effect_repo_root);
  add_job<types::RestorationRequest>(
      table, "run_restoration", types::read_restoration_request, run_restoration_job,
      [](const types::RestorationRequest&) { return std::string("Restoration failed: "); }, restoration_output_file,
      environment);

  table.add("build_tensorrt_engine", CommandMode::AsyncBlocking,
            surface::value_command([](const CommandArgs& args, const AppHandle& app) {
              auto options = args.record<types::BuildEngineOptions>("options", types::read_build_engine_options);
              return Json(run_trtexec(engine_build_environment(app), options));
            }));
  // Resuming a stopped item: its tail cut at the first source frame the partial output lacks, and
  // the join of the partial's frames with the processed tail.
  table.add("count_video_frames", CommandMode::AsyncBlocking,
            surface::value_command([environment](const CommandArgs& args, const AppHandle& app) {
              const std::string file = media::readable_media_path(app, args.text("filePath"));
              return Json(count_video_frames(*environment(app)->tools, file));
            }));
  table.add("cut_resume_tail", CommandMode::AsyncBlocking,
            surface::value_command([environment](const CommandArgs& args, const AppHandle& app) {
              std::string source = args.text("sourcePath"), partial = args.text("partialPath");
              std::string clip = args.text("outputPath");
              source = media::readable_media_path(app, source);
              partial = media::readable_media_path(app, partial);
              clip = media::writable_media_path(app, clip);
              const ResumeTail tail = cut_resume_tail(*environment(app)->tools, source, partial, clip);
              return Json{{"sourceFrame", tail.source_frame},
                          {"partialFrames", tail.partial_frames},
                          {"keptFrames", tail.kept_frames},
                          {"startSeconds", tail.start_seconds}};
            }));
  table.add("join_resumed_output", CommandMode::AsyncBlocking,
            surface::value_command([environment](const CommandArgs& args, const AppHandle& app) {
              std::vector<JoinPiece> pieces = args.record<std::vector<JoinPiece>>("pieces", read_join_pieces);
              std::optional<std::filesystem::path> audio;
              if (auto source = args.optional_text("audioSourcePath")) audio = *source;
              types::AudioMode mode = types::AudioMode::Copy;
              if (auto value = args.optional_record<types::AudioMode>("audioMode", types::read_audio_mode)) mode = *value;
              std::string output = args.text("outputPath");
              for (auto& piece : pieces) piece.path = media::readable_media_path(app, piece.path.string());
              if (audio) audio = media::readable_media_path(app, audio->string());
              output = media::writable_media_path(app, output);
              join_resumed_output(*environment(app)->tools, pieces, audio, mode, output, args.optional_text("ffmpegParams"));
              return Json(output);
            }));
  table.add("get_inference_dir", CommandMode::Sync, surface::value_command([](const CommandArgs&, const AppHandle&) {
              runtime::LogLineStream lookup_log("app_lib::commands::jobs");
              return Json(get_inference_dir(python_runtime::current_host_folders(), lookup_log));
            }));
  table.add("get_python_executable_path", CommandMode::Sync,
            surface::value_command([](const CommandArgs&, const AppHandle&) {
              return Json(python_executable_path(python_runtime::current_host_folders()));
            }));
}

}  // namespace tavro::jobs

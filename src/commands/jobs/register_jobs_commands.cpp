#include "commands/jobs/register_jobs_commands.h"
#include "base/runtime/log_line_stream.h"

#include "core/jobs/effect_job.h"
#include "core/jobs/engine_build.h"
#include "core/jobs/inference_lookups.h"
#include "core/jobs/interpolation_job.h"
#include "core/jobs/restoration_job.h"
#include "core/jobs/resume_frames.h"
#include "core/jobs/upscaling_job.h"
#include "core/files/file_access.h"
#include "core/files/file_error.h"
#include "core/files/job_output.h"
#include "core/jobs/job_error.h"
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

// The name field of a request's output file (a custom name, or none for the default name).
template <typename Request>
using OutputName = std::optional<std::string> Request::*;

// The output file as the job would name it; none when its name is bad, which the job itself
// refuses in its own words.
template <typename Request>
std::optional<std::string> output_file_of(OutputFile<Request> output_file, const Request& request) {
  try {
    return output_file(request).string();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Read access (app/command_access.cpp); a missing file is passed on for the tool to report.
std::string readable(const AppHandle& app, const std::string& path) {
  return app.file_access.read(path, files::Missing::PassThrough).string();
}

// The page's jobs: decode the request, ask the file access model (read the input, the output
// folder, a new output file with its partial file, whose name moves to the next free one when
// taken), run the job, and keep the output as the application's once made.
template <typename Request>
void add_job(surface::CommandTable& table, const char* name, Request (*reader)(const types::Json&), Body<Request> body,
             FailurePrefix<Request> prefix, OutputFile<Request> output_file, OutputName<Request> output_name,
             JobEnvironmentFactory environment, Precheck<Request> precheck = nullptr) {
  table.add(name, CommandMode::AsyncBlocking,
            surface::value_command([reader, body, prefix, output_file, output_name, environment, precheck](
                                       const CommandArgs& args, const AppHandle& app) {
              Request request = args.record<Request>("request", reader);
              std::optional<files::NewFile> output;
              try {
                // A missing input inside a readable place is left to the job, which reports it in its own words.
                app.file_access.read(files::as_used_from_working_folder(request.input_file), files::Missing::PassThrough);
                app.file_access.output_folder(files::as_used_from_working_folder(request.output_dir));
                if (auto file = output_file_of(output_file, request)) {
                  output = files::create_job_output(app.file_access, files::as_used_from_working_folder(*file), {files::as_used_from_working_folder(request.input_file)});
                  if (output->created && output->path.filename() != std::filesystem::path(*file).filename())
                    request.*output_name = output->path.filename().string();
                }
              } catch (const files::FileError& e) {
                throw JobError(prefix(request) + e.what());
              }
              try {
                std::shared_ptr<const JobEnvironment> env = environment(app);
                if (precheck) precheck(app, *env, request);
                std::string answer = body(*env, request);
                if (output) app.file_access.settle(*output);
                return Json(answer);
              } catch (...) {
                // What a stop keeps under the partial name stays the application's; what stayed empty goes.
                if (output) app.file_access.settle(*output);
                throw;
              }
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
  try {
    app.file_access.read(root, files::Missing::PassThrough);
  } catch (const files::FileError& e) {
    throw JobError(r.effect_type + " failed: " + e.what());
  }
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
      &types::UpscalingRequest::file_out, environment);
  for (const char* name : {"run_rife_trt", "run_cain_trt", "run_gmfss_trt", "run_vfimamba"})
    add_job<types::CainTrtRequest>(
        table, name, types::read_cain_trt_request, run_interpolation_job,
        [](const types::CainTrtRequest&) { return std::string("Interpolation failed: "); }, interpolation_output_file,
        &types::CainTrtRequest::output_filename, environment);
  add_job<types::EffectRequest>(
      table, "run_effect", types::read_effect_request, run_effect_job,
      [](const types::EffectRequest& r) { return r.effect_type + " failed: "; }, effect_output_file,
      &types::EffectRequest::output_filename, environment, guard_effect_repo_root);
  add_job<types::RestorationRequest>(
      table, "run_restoration", types::read_restoration_request, run_restoration_job,
      [](const types::RestorationRequest&) { return std::string("Restoration failed: "); }, restoration_output_file,
      &types::RestorationRequest::output_filename, environment);

  table.add("build_tensorrt_engine", CommandMode::AsyncBlocking,
            surface::value_command([](const CommandArgs& args, const AppHandle& app) {
              auto options = args.record<types::BuildEngineOptions>("options", types::read_build_engine_options);
              try {
                options.onnx_path = app.file_access.read(options.onnx_path, files::Missing::PassThrough).string();
              } catch (const files::FileError& e) {
                throw JobError(std::string("Failed to resolve ONNX path ") + options.onnx_path + ": " + e.what());
              }
              return Json(run_trtexec(engine_build_environment(app), options));
            }));
  // Resuming a stopped item: its tail cut at the first source frame the partial output lacks, and
  // the join of the partial's frames with the processed tail.
  table.add("count_video_frames", CommandMode::AsyncBlocking,
            surface::value_command([environment](const CommandArgs& args, const AppHandle& app) {
              const std::string file = readable(app, args.text("filePath"));
              return Json(count_video_frames(*environment(app)->tools, file));
            }));
  table.add("cut_resume_tail", CommandMode::AsyncBlocking,
            surface::value_command([environment](const CommandArgs& args, const AppHandle& app) {
              std::string source = args.text("sourcePath"), partial = args.text("partialPath");
              std::string clip = args.text("outputPath");
              source = readable(app, source);
              partial = readable(app, partial);
              files::PendingOutput out(app.file_access, app.file_access.create_output(clip, {source, partial}, files::Missing::PassThrough));
              const ResumeTail tail = cut_resume_tail(*environment(app)->tools, source, partial, out.path().string());
              out.settle();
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
              for (auto& piece : pieces) piece.path = readable(app, piece.path.string());
              if (audio) audio = readable(app, audio->string());
              std::vector<std::string> inputs;
              for (const auto& piece : pieces) inputs.push_back(piece.path.string());
              if (audio) inputs.push_back(audio->string());
              files::PendingOutput out(app.file_access, app.file_access.create_output(output, inputs, files::Missing::PassThrough));
              join_resumed_output(*environment(app)->tools, pieces, audio, mode, out.path(), args.optional_text("ffmpegParams"));
              out.settle();
              return Json(out.path().string());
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

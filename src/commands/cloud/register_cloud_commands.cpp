/*
 * Connects the cloud commands to the transfer, hashing and launcher functions. File commands pass
 * their path through app.file_access and work on the path it returns; run and kill share the
 * launcher state in app.services.cloud. answer turns the known transfer and launch errors into
 * CommandError, and with_log supplies the stream the launcher writes to. The hooks can replace
 * that log and the search for Python.
 */
#include "commands/cloud/register_cloud_commands.h"

#include "core/cloud_launcher/launch_error.h"
#include "core/cloud_launcher/modal_launch.h"
#include "core/cloud_launcher/modal_python.h"
#include "core/cloud_transfer/file_sha256.h"
#include "core/cloud_transfer/presigned_download.h"
#include "core/cloud_transfer/presigned_upload.h"
#include "core/cloud_transfer/transfer_error.h"
#include "base/runtime/log_line_stream.h"
#include "types/transfer_params.h"

namespace tavro::cloud {

using surface::AppHandle;
using surface::CommandArgs;
using surface::CommandError;
using surface::CommandMode;
using surface::Json;
using surface::value_command;

namespace {

// Runs a body whose failures are the transfer's or the launch's own texts.
template <typename Body>
Json answer(Body body) {
  // Only these two error types are translated; any other exception passes through unchanged.
  try {
    return body();
  } catch (const cloud_transfer::CloudTransferError& e) {
    throw CommandError(e.what());
  } catch (const cloud_launcher::CloudLaunchError& e) {
    throw CommandError(e.what());
  }
}

// Calls `f` with the command's log: the hooks', or lines on standard error (kept in the log file
// too) through a stream of the call's own.
template <typename F>
auto with_log(const CloudCommandHooks& hooks, F&& f) {
  // Both returns must give the same type, as the return type is deduced. The stream made below
  // dies when this call returns, so f must not keep a reference to it.
  if (hooks.log) return f(hooks.log());
  runtime::LogLineStream own("app_lib::commands::cloud", runtime::LogLineStream::Output::StandardError);
  return f(own);
}

}  // namespace

void register_cloud_commands(surface::CommandTable& table, CloudCommandHooks hooks) {
  // Has to come before the registrations: the handlers copy hooks when they are created, so a
  // default filled in later would not reach them.
  if (!hooks.python_search) hooks.python_search = [] { return cloud_launcher::ModalPythonSearch::current(); };

  // Transfers and hashing wait on the network or the disk: the blocking pool. Their local paths
  // pass the file-access guard first, so page script reaches only files the user chose.
  table.add("r2_stream_put_presigned", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              auto params = args.record<types::R2StreamPutParams>("params", types::read_r2_stream_put_params);
              // The guard's result replaces the path the page sent, so the upload opens the path
              // that was checked. The guard runs outside answer, so its exceptions are not
              // translated there.
              params.local_path = app.file_access.read(params.local_path, files::Missing::PassThrough).string();
              return answer([&] { return Json(cloud_transfer::r2_stream_put_presigned(params, cloud_transfer::TransferSettings::from_environment())); });
            }));
  table.add("r2_stream_get_presigned", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              auto params = args.record<types::R2StreamGetParams>("params", types::read_r2_stream_get_params);
              // Holds the new file as pending while the download runs. The path is written back
              // into params so that the transfer uses the one the guard returned.
              files::PendingOutput dest(app.file_access, app.file_access.create_new(params.dest_path, files::Missing::MakeFolder));
              params.dest_path = dest.path().string();
              Json written = answer([&] {
                return Json(cloud_transfer::r2_stream_get_presigned(params, cloud_transfer::TransferSettings::from_environment(),
                                                                    &app.services.run_files));
              });
              // Reached only when the download has succeeded; if answer throws, dest is destroyed
              // without being settled. The result is held in written so that this can happen
              // before the return.
              dest.settle();
              return written;
            }));
  table.add("hash_file_sha256", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string path = app.file_access.read(args.text("localPath"), files::Missing::PassThrough).string();
              return answer([&] { return Json(cloud_transfer::hash_file_sha256(path)); });
            }));

  // A run holds its blocking thread until the launcher ends; the lines travel as events.
  table.add("run_modal_cloud", CommandMode::AsyncBlocking,
            value_command([hooks](const CommandArgs& args, const AppHandle& app) {
              cloud_launcher::ModalRunRequest request;
              request.script_name = args.text("scriptName");
              request.config_json = args.text("configJson");
              request.job_id = args.text("jobId");
              request.grant_token = args.text("grantToken");
              // answer encloses with_log, so a launch error first unwinds the call's own log
              // stream and then becomes a CommandError.
              return answer([&] {
                return with_log(hooks, [&](std::ostream& log) {
                  // The callbacks hold app by reference, which works because launch_modal_run
                  // keeps this call open for as long as the run lasts. Output is sent on line by
                  // line, and the process id and exit code go out as events of their own.
                  cloud_launcher::ModalRunEvents events;
                  events.started = [&app](pid_t pid) { app.emit("modal-started", pid); };
                  events.stdout_line = [&app](const std::string& line) { app.emit("modal-stdout", line); };
                  events.stderr_line = [&app](const std::string& line) { app.emit("modal-stderr", line); };
                  events.closed = [&app](int code) { app.emit("modal-close", code); };
                  return Json(cloud_launcher::launch_modal_run(app.services.cloud, request, hooks.python_search, events, log));
                });
              });
            }));
  // The run occupies its own thread, so ending it takes a second call, which finds the run through
  // the shared app.services.cloud. It needs no arguments, and whatever kill returns becomes the
  // reply.
  table.add("kill_modal_cloud", CommandMode::AsyncBlocking, value_command([hooks](const CommandArgs&, const AppHandle& app) {
              return with_log(hooks, [&](std::ostream& log) { return Json(app.services.cloud.kill(log)); });
            }));
}

}  // namespace tavro::cloud

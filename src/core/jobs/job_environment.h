// What the processing jobs use of the application: the "ffmpeg-log" line sink, the engine host
// (folders, the runtime's Python, plug-ins), the media tools, the live-preview registry, the engine
// adapters, the installed plug-ins and the background prune. The commands build one per call from
// the application handle (system_job_environment); tests give their own.
#pragma once

#include "core/jobs/plugin_catalog.h"
#include "core/engine/engine_host.h"
#include "core/engine/engine_script.h"
#include "core/pipeline/media_tools.h"
#include "core/pipeline/output_reservations.h"
#include "core/pipeline/pipeline_services.h"
#include "core/pipeline/preview_streams.h"
#include "core/cache_cleanup/run_files.h"
#include "core/pipeline/partial_output_ledger.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tavro::cache_cleanup {
class PathsInUse;
}

namespace tavro::jobs {

// The pipeline's log line that names the output file FFmpeg finished.
inline constexpr const char* kOutputFileLinePrefix = "[DEBUG] Output file should be at: ";

struct JobEnvironment {
  // Sends one "ffmpeg-log" line; never throws.
  pipeline::LogFn log;
  std::shared_ptr<const engine::EngineHost> host;
  std::shared_ptr<const pipeline::MediaTools> tools;
  // Without one, runs write no live-preview frames.
  pipeline::PreviewStreams* preview = nullptr;
  // Keeps the registry `preview` points to alive when the environment made it.
  std::shared_ptr<pipeline::PreviewStreams> preview_owner;
  std::function<const engine::EngineScript&(engine::JobKind)> adapter_for = engine::engine_script_for;
  // Without one, custom plug-in effects fail with kNoPluginCatalogText.
  std::shared_ptr<const PluginCatalog> plugins;
  // Asks for a background prune of temporary data when one is due; returns at once, never throws.
  std::function<void()> request_prune;
  // One second of the pipeline's retry back-off.
  std::chrono::milliseconds retry_second{1000};
  // The running pipelines (children and the jobs a stop reaches), the output paths they hold, the
  // paths jobs hold against prunes and the warm-runner pool: the application's, or a test's own.
  pipeline::RunningPipelines* pipelines = nullptr;
  pipeline::OutputReservations* output_reservations = nullptr;
  cache_cleanup::PathsInUse* paths_in_use = nullptr;
  pipeline::WarmRunnerPool* warm_runners = nullptr;
  // This run's records of its own files and of the partial outputs it writes: the application's,
  // or a test's own. Without them, nothing is recorded for a later start.
  cache_cleanup::RunFileRecords* run_files = nullptr;
  pipeline::PartialOutputRecords* partial_outputs = nullptr;
  // The job's children and its cancel token; every child the job starts joins it.
  std::shared_ptr<process::JobGroup> group;
  // The job leaves existing files alone and writes the next free numbered name instead.
  bool keep_existing_outputs = false;

  // The pipeline's view of this environment.
  pipeline::PipelineServices pipeline_services() const;
  // The log sink with failures swallowed.
  void send(const std::string& line) const;
};

}  // namespace tavro::jobs

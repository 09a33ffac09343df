// What a pipeline run uses of the application: the log line sink ("ffmpeg-log"), the engine host
// (folders, the runtime's Python, the GPU test, plug-ins), the media tools, the running pipelines,
// the output paths they hold, the live-preview registry, the warm-runner pool and the engine adapters. The job bodies build one from the application handle; tests
// substitute each part.
#pragma once

#include "core/engine/engine_host.h"
#include "core/engine/engine_script.h"
#include "core/pipeline/active_pipelines.h"
#include "core/pipeline/media_tools.h"
#include "core/pipeline/preview_streams.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tavro::runtime {
class EventBus;
}
namespace tavro::process {
class JobGroup;
}

namespace tavro::cache_cleanup {
class RunFileRecords;
}

namespace tavro::pipeline {

class OutputReservations;
class PartialOutputRecords;

class WarmRunnerPool;

using LogFn = std::function<void(const std::string& line)>;

struct PipelineServices {
  // Sends one "ffmpeg-log" line (or a batch of child lines joined with line feeds).
  LogFn log;
  const engine::EngineHost& host;
  const MediaTools& tools;
  // The running pipelines: every run records its children there and is watched by a stop request.
  RunningPipelines& pipelines;
  // The output paths the application's running jobs hold: a run writes beside one of them.
  OutputReservations& outputs;
  // The live-preview registry; without one a run writes no preview frames.
  PreviewStreams* preview = nullptr;
  // The engine adapter of a kind.
  std::function<const engine::EngineScript&(engine::JobKind)> adapter_for = engine::engine_script_for;
  // One second of the retry back-off (2, 4 and 8 of them); tests shorten it.
  std::chrono::milliseconds retry_second{1000};
  // How long a child's remaining output or exit is awaited once its partner has ended, before
  // the pipeline ends it.
  std::chrono::milliseconds grace{5000};
  // How long VSPipe may take to exit after its video ended before the pipeline ends it (model
  // runtimes can take a while to release the GPU).
  std::chrono::milliseconds vspipe_exit_grace{60000};
  // Engine configurations already prepared; without one, every run prepares its engine.
  WarmRunnerPool* warm_runners = nullptr;
  // This run's records of its own files (the parameter file) and of the partial outputs it writes;
  // without them, nothing is recorded for a later start.
  cache_cleanup::RunFileRecords* run_files = nullptr;
  PartialOutputRecords* partial_outputs = nullptr;
  // The job's children and its cancel; every child of the run joins it, and its stop or cancel
  // stops the run. None: the run's children belong to no job, and only a stop request stops it.
  std::shared_ptr<process::JobGroup> group = nullptr;
  // A run never writes a file another run is writing; with this it also leaves an existing file
  // alone. Either way it then writes the first free numbered name beside it.
  bool keep_existing_outputs = false;
};

// A line sink that emits "ffmpeg-log" events on the application's event bus; a failed emit is
// ignored.
LogFn ffmpeg_log_sink(runtime::EventBus& events);

}  // namespace tavro::pipeline

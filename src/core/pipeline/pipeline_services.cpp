#include "core/pipeline/pipeline_services.h"

#include "shell/app_handle.h"

namespace tavro::pipeline {

LogFn ffmpeg_log_sink(const shell::AppHandle& app) {
  return [&app](const std::string& line) {
    try {
      app.emit("ffmpeg-log", line);
    } catch (...) {
    }
  };
}

}  // namespace tavro::pipeline

/*
 * Adapts an event bus into a log sink that holds it by reference and must not outlive it.
 */
#include "core/pipeline/pipeline_services.h"

#include "base/runtime/event_bus.h"

namespace tavro::pipeline {

LogFn ffmpeg_log_sink(runtime::EventBus& events) {
  return [&events](const std::string& line) {
    try {
      events.emit("ffmpeg-log", line);
    } catch (...) {
    }
  };
}

}  // namespace tavro::pipeline

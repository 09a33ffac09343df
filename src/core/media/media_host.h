// What the media operations need of the application they run in: its events (FFmpeg's "ffmpeg-log"
// lines), the paths the user granted the page (a downloaded link's file is granted; a local file
// named as a link must be one the page may read), the run's partial-output records (where the
// temporary files written beside the user's outputs are listed) and ffprobe's answers kept for the
// run. The command layer's application handle is one; a null host runs the tools without any of
// them.
#pragma once

#include "base/runtime/event_bus.h"
#include "core/files/file_access.h"
#include "core/media/probe_answers.h"
#include "core/pipeline/partial_output_ledger.h"

#include <string>

namespace tavro::media {

struct MediaHost {
  runtime::EventBus& events;
  // Files and folders the user picked, which the asset protocol and page file access may reach.
  files::FileAccess& file_access;
  pipeline::PartialOutputRecords& partial_outputs;
  // ffprobe's documents of the files asked after, kept while each file stays as it was.
  ProbeAnswers& probe_answers;

  void emit(const std::string& name, const nlohmann::ordered_json& payload) const { events.emit(name, payload); }
};

}  // namespace tavro::media

// The live-preview service as the processing pipeline sees it (pipeline::PreviewStreams). Job
// bodies hand one to the pipeline:
//
//   preview::PipelinePreviewAdapter preview(app.services.preview, preview::preview_host(app));
//   pipeline::PipelineServices services{pipeline::ffmpeg_log_sink(app.events), host, tools, app.services.pipelines,
//                                       app.services.output_reservations, &preview};
//
// The pipeline names its stream "job-" and the current milliseconds, so two runs that start in the
// same millisecond would share an id: the adapter gives the second a free id of its own ("-2"
// appended) and matches the pipeline's later calls for that id to the streams in turn.
#pragma once

#include "core/preview/preview_service.h"
#include "core/pipeline/preview_streams.h"

#include <deque>
#include <map>
#include <mutex>

namespace tavro::preview {

class PipelinePreviewAdapter final : public pipeline::PreviewStreams {
 public:
  PipelinePreviewAdapter(PreviewService& service, PreviewHost host);

  void register_stream(const std::string& stream_id) override;
  void attach_frames(const std::string& stream_id, process::UniqueFd mjpeg) override;
  void end_stream(const std::string& stream_id) override;

 private:
  // The id the service knows for the pipeline's next call about `stream_id`.
  std::string take_registered(const std::string& stream_id);

  PreviewService& service_;
  PreviewHost host_;
  // Ids registered by the pipeline and not yet handed their frames or ended, by the pipeline's id.
  std::mutex pending_mutex_;
  std::map<std::string, std::deque<std::string>> pending_;
};

}  // namespace tavro::preview

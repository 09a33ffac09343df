/*
 * Translates the pipeline's stream ids into the ids claimed from the preview service. Registration
 * queues the claimed id under the pipeline's id, and attaching frames or ending a stream takes the
 * oldest one from that queue.
 */
#include "core/preview/pipeline_preview_adapter.h"

namespace tavro::preview {

PipelinePreviewAdapter::PipelinePreviewAdapter(PreviewService& service, PreviewHost host)
    : service_(service), host_(host) {}

void PipelinePreviewAdapter::register_stream(const std::string& stream_id) {
  std::string id = service_.claim_stream_id(stream_id);
  {
    std::lock_guard lock(pending_mutex_);
    pending_[stream_id].push_back(id);
  }
  service_.register_stream(host_, id);
}

// With "job-5" and "job-5-2" queued under "job-5", the first call returns "job-5" and the next
// "job-5-2". With nothing queued, the given id passes through unchanged.
std::string PipelinePreviewAdapter::take_registered(const std::string& stream_id) {
  std::lock_guard lock(pending_mutex_);
  auto it = pending_.find(stream_id);
  if (it == pending_.end() || it->second.empty()) return stream_id;
  std::string id = std::move(it->second.front());
  it->second.pop_front();
  if (it->second.empty()) pending_.erase(it);
  return id;
}

void PipelinePreviewAdapter::attach_frames(const std::string& stream_id, process::UniqueFd mjpeg) {
  service_.spawn_frame_reader(host_, take_registered(stream_id), std::move(mjpeg));
}

void PipelinePreviewAdapter::end_stream(const std::string& stream_id) {
  service_.end_stream(host_, take_registered(stream_id));
}

}  // namespace tavro::preview

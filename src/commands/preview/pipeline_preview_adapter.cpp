/*
 * Matches the pipeline's stream ids with the ids claimed from the preview service. Registering
 * queues a claimed id under the pipeline's id, and attaching frames or ending the stream takes the
 * oldest one out again. The queues are shared between adapters and guarded by one mutex.
 */
#include "commands/preview/pipeline_preview_adapter.h"

namespace tavro::preview {

namespace {

// Ids registered by the pipeline and not yet handed their frames or ended, by the pipeline's id.
// Process-wide, since every job body makes its own adapter.
std::mutex pending_mutex;
std::map<std::string, std::deque<std::string>>& pending_ids() {
  static std::map<std::string, std::deque<std::string>> pending;
  return pending;
}

}  // namespace

PipelinePreviewAdapter::PipelinePreviewAdapter(PreviewService& service, const shell::AppHandle& app)
    : service_(service), app_(app) {}

void PipelinePreviewAdapter::register_stream(const std::string& stream_id) {
  // The service is called outside the lock, here and below, so the mutex covers the queues alone.
  std::string id = service_.claim_stream_id(stream_id);
  {
    std::lock_guard lock(pending_mutex);
    pending_ids()[stream_id].push_back(id);
  }
  service_.register_stream(app_, id);
}

std::string PipelinePreviewAdapter::take_registered(const std::string& stream_id) {
  std::lock_guard lock(pending_mutex);
  auto it = pending_ids().find(stream_id);
  // With nothing queued, the pipeline's own id is used as it stands.
  if (it == pending_ids().end() || it->second.empty()) return stream_id;
  std::string id = std::move(it->second.front());
  it->second.pop_front();
  // Dropping an empty queue keeps the map from growing with finished streams.
  if (it->second.empty()) pending_ids().erase(it);
  return id;
}

void PipelinePreviewAdapter::attach_frames(const std::string& stream_id, process::UniqueFd mjpeg) {
  service_.spawn_frame_reader(app_, take_registered(stream_id), std::move(mjpeg));
}

void PipelinePreviewAdapter::end_stream(const std::string& stream_id) {
  service_.end_stream(app_, take_registered(stream_id));
}

PipelinePreviewAdapter& live_preview_streams(const shell::AppHandle& app) {
  // Built on the first call and never destroyed; later calls get the same adapter, still bound to
  // the first call's app.
  static auto* adapter = new PipelinePreviewAdapter(preview_service(), app);
  return *adapter;
}

}  // namespace tavro::preview

// Owners of FFmpeg's codec and filter objects, each freed through the loaded libraries.
#pragma once

#include "core/pipeline/ffmpeg_libraries.h"

namespace tavro::pipeline {

struct OwnedCodec {
  const FfmpegApi* av;
  AVCodecContext* ctx = nullptr;
  ~OwnedCodec() { av->avcodec_free_context(&ctx); }
};
struct OwnedFrame {
  const FfmpegApi* av;
  AVFrame* f;
  explicit OwnedFrame(const FfmpegApi* a) : av(a), f(a->av_frame_alloc()) {}
  ~OwnedFrame() { av->av_frame_free(&f); }
};
struct OwnedPacket {
  const FfmpegApi* av;
  AVPacket* p;
  explicit OwnedPacket(const FfmpegApi* a) : av(a), p(a->av_packet_alloc()) {}
  ~OwnedPacket() { av->av_packet_free(&p); }
};
struct OwnedGraph {
  const FfmpegApi* av;
  AVFilterGraph* g;
  explicit OwnedGraph(const FfmpegApi* a) : av(a), g(a->avfilter_graph_alloc()) {}
  ~OwnedGraph() { av->avfilter_graph_free(&g); }
};

}  // namespace tavro::pipeline

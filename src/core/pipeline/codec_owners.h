// Owners of FFmpeg's packets, frames, codec contexts and filter graphs, each freed through the
// loaded libraries when it goes.
#pragma once

#include "core/pipeline/ffmpeg_libraries.h"

#include <memory>

namespace tavro::pipeline {

// The deleter carries the function table, which must outlive the packet. FFmpeg's free functions
// take the address of a pointer and null it, so the parameter's own copy serves. unique_ptr skips
// the deleter for null.
struct PacketFree {
  const FfmpegApi* av;
  void operator()(AVPacket* p) const { av->av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;
// A failed allocation gives an empty owner, which callers must test; `av` itself must not be null.
inline Packet new_packet(const FfmpegApi* av) { return Packet(av->av_packet_alloc(), PacketFree{av}); }

struct FrameFree {
  const FfmpegApi* av;
  void operator()(AVFrame* f) const { av->av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;
inline Frame new_frame(const FfmpegApi* av) { return Frame(av->av_frame_alloc(), FrameFree{av}); }

struct CodecContextFree {
  const FfmpegApi* av;
  void operator()(AVCodecContext* c) const { av->avcodec_free_context(&c); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
// The context takes its defaults from `codec`, so the same one belongs in avcodec_open2.
inline CodecContext new_codec_context(const FfmpegApi* av, const AVCodec* codec) {
  return CodecContext(av->avcodec_alloc_context3(codec), CodecContextFree{av});
}

// Freeing a graph frees its filters too: pointers taken from it end with this owner.
struct FilterGraphFree {
  const FfmpegApi* av;
  void operator()(AVFilterGraph* g) const { av->avfilter_graph_free(&g); }
};
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphFree>;
inline FilterGraph new_filter_graph(const FfmpegApi* av) { return FilterGraph(av->avfilter_graph_alloc(), FilterGraphFree{av}); }

}  // namespace tavro::pipeline

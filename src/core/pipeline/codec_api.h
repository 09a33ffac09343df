// FFmpeg's codec, container and filter libraries for the pictures this process decodes and encodes
// itself (a still of a clip it rendered), loaded on first use: the functions it calls, each resolved
// from its library (libavcodec's through libavformat's handle, which loads it).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace tavro::pipeline {

struct CodecApi {
  decltype(&::av_frame_alloc) av_frame_alloc;
  decltype(&::av_frame_free) av_frame_free;
  decltype(&::av_frame_unref) av_frame_unref;
  decltype(&::av_rescale_q) av_rescale_q;
  decltype(&::av_strdup) av_strdup;
  decltype(&::av_log_set_level) av_log_set_level;
  decltype(&::av_dict_set) av_dict_set;
  decltype(&::av_dict_free) av_dict_free;
  decltype(&::avformat_open_input) avformat_open_input;
  decltype(&::avformat_close_input) avformat_close_input;
  decltype(&::avformat_seek_file) avformat_seek_file;
  decltype(&::av_read_frame) av_read_frame;
  decltype(&::av_packet_alloc) av_packet_alloc;
  decltype(&::av_packet_free) av_packet_free;
  decltype(&::av_packet_unref) av_packet_unref;
  decltype(&::avcodec_find_decoder) avcodec_find_decoder;
  decltype(&::avcodec_find_encoder) avcodec_find_encoder;
  decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
  decltype(&::avcodec_free_context) avcodec_free_context;
  decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
  decltype(&::avcodec_open2) avcodec_open2;
  decltype(&::avcodec_send_packet) avcodec_send_packet;
  decltype(&::avcodec_receive_frame) avcodec_receive_frame;
  decltype(&::avcodec_send_frame) avcodec_send_frame;
  decltype(&::avcodec_receive_packet) avcodec_receive_packet;
  decltype(&::avfilter_graph_alloc) avfilter_graph_alloc;
  decltype(&::avfilter_graph_free) avfilter_graph_free;
  decltype(&::avfilter_graph_parse2) avfilter_graph_parse2;
  decltype(&::avfilter_inout_free) avfilter_inout_free;
  decltype(&::avfilter_graph_config) avfilter_graph_config;
  decltype(&::av_buffersrc_add_frame_flags) av_buffersrc_add_frame_flags;
  decltype(&::av_buffersink_get_frame) av_buffersink_get_frame;
};

// Loads the libraries once (and keeps their log quiet); null when one of them or one function is
// missing.
const CodecApi* codec_api();

// Owners of the libraries' objects, each freed through the library.
struct OwnedCodec {
  const CodecApi* av;
  AVCodecContext* ctx = nullptr;
  ~OwnedCodec() { av->avcodec_free_context(&ctx); }
};
struct OwnedFrame {
  const CodecApi* av;
  AVFrame* f;
  explicit OwnedFrame(const CodecApi* a) : av(a), f(a->av_frame_alloc()) {}
  ~OwnedFrame() { av->av_frame_free(&f); }
};
struct OwnedPacket {
  const CodecApi* av;
  AVPacket* p;
  explicit OwnedPacket(const CodecApi* a) : av(a), p(a->av_packet_alloc()) {}
  ~OwnedPacket() { av->av_packet_free(&p); }
};
struct OwnedGraph {
  const CodecApi* av;
  AVFilterGraph* g;
  explicit OwnedGraph(const CodecApi* a) : av(a), g(a->avfilter_graph_alloc()) {}
  ~OwnedGraph() { av->avfilter_graph_free(&g); }
};
struct OwnedInput {
  const CodecApi* av;
  AVFormatContext* ctx = nullptr;
  ~OwnedInput() {
    if (ctx) av->avformat_close_input(&ctx);
  }
};

}  // namespace tavro::pipeline

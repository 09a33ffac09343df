// FFmpeg's filter-graph and container libraries, loaded on first use rather than at start-up:
// they bring in about 170 shared libraries, which the command line and most runs never need.
#pragma once

#include <filesystem>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace tavro::pipeline {

// The functions this program calls, each resolved from its library.
struct FfmpegApi {
  decltype(&::av_free) av_free;
  decltype(&::av_get_token) av_get_token;
  decltype(&::av_log_set_level) av_log_set_level;
  decltype(&::av_opt_get_key_value) av_opt_get_key_value;
  decltype(&::av_opt_is_set_to_default) av_opt_is_set_to_default;
  decltype(&::av_opt_next) av_opt_next;
  decltype(&::av_dict_set) av_dict_set;
  decltype(&::av_dict_free) av_dict_free;
  decltype(&::av_dict_get) av_dict_get;
  decltype(&::avfilter_get_by_name) avfilter_get_by_name;
  decltype(&::avfilter_graph_alloc) avfilter_graph_alloc;
  decltype(&::avfilter_graph_free) avfilter_graph_free;
  decltype(&::avfilter_graph_parse2) avfilter_graph_parse2;
  decltype(&::avfilter_inout_free) avfilter_inout_free;
  decltype(&::avformat_open_input) avformat_open_input;
  decltype(&::avformat_close_input) avformat_close_input;
  decltype(&::av_read_frame) av_read_frame;
  decltype(&::av_packet_alloc) av_packet_alloc;
  decltype(&::av_packet_free) av_packet_free;
  decltype(&::av_packet_unref) av_packet_unref;
  decltype(&::av_packet_rescale_ts) av_packet_rescale_ts;
  decltype(&::avcodec_parameters_copy) avcodec_parameters_copy;
  decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2;
  decltype(&::avformat_new_stream) avformat_new_stream;
  decltype(&::avformat_free_context) avformat_free_context;
  decltype(&::avformat_write_header) avformat_write_header;
  decltype(&::av_interleaved_write_frame) av_interleaved_write_frame;
  decltype(&::av_write_trailer) av_write_trailer;
  decltype(&::avio_open) avio_open;
  decltype(&::avio_closep) avio_closep;
  // Decoding and encoding a picture (a still of a clip this process rendered).
  decltype(&::av_frame_alloc) av_frame_alloc;
  decltype(&::av_frame_free) av_frame_free;
  decltype(&::av_frame_unref) av_frame_unref;
  decltype(&::av_rescale_q) av_rescale_q;
  decltype(&::av_strdup) av_strdup;
  decltype(&::avformat_seek_file) avformat_seek_file;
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
  decltype(&::avfilter_graph_config) avfilter_graph_config;
  decltype(&::av_buffersrc_add_frame_flags) av_buffersrc_add_frame_flags;
  decltype(&::av_buffersink_get_frame) av_buffersink_get_frame;
};

// Loads the libraries once; null when one of them or one function is missing (the callers then
// answer as if FFmpeg could not read the input).
const FfmpegApi* ffmpeg_api();

// Keeps the libraries from writing to this process's error output, from the first call on: what
// they refuse or cannot read, their callers report. The level is the process's, set once.
void quiet_library_log();

struct InputCloser {
  const FfmpegApi* av;
  void operator()(AVFormatContext* ctx) const { av->avformat_close_input(&ctx); }
};
// A media file's container, opened for its header and closed when it goes.
using InputHeader = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens `file`'s container through the file protocol alone ("file:" and the protocol white list
// keep a name from being read as another protocol). Null when it is no regular file, the
// libraries are missing or the header cannot be read.
InputHeader open_input_header(const std::filesystem::path& file);

}  // namespace tavro::pipeline

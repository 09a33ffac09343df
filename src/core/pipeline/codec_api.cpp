/*
 * Fills one table of FFmpeg functions at run time through dlopen and dlsym. The first codec_api()
 * call loads the three libraries and resolves each name; later calls return the same pointer. The
 * table is handed out complete or not at all, so a caller needs one null check and may then call
 * any member.
 */
#include "core/pipeline/codec_api.h"

#include <dlfcn.h>

namespace tavro::pipeline {

namespace {

// F is deduced from the slot, so the pointer gets the type the FFmpeg headers declare. dlsym
// checks no signature: the headers used for the build must match the loaded library. A null handle
// is not passed on, because dlsym could take it for a search of the whole process.
template <typename F>
bool resolve_from(void* lib, const char* name, F& slot) {
  slot = lib ? reinterpret_cast<F>(::dlsym(lib, name)) : nullptr;
  return slot != nullptr;
}

const CodecApi* load_codec_api() {
  static CodecApi api;
  // RTLD_NOW makes an unresolved symbol fail here instead of in a later call, and RTLD_LOCAL keeps
  // the library's names out of the global lookup. The handles stay open on success because the
  // table points into the libraries.
  void* util = ::dlopen(TAVRO_LIBAVUTIL_SONAME, RTLD_NOW | RTLD_LOCAL);
  void* filter = ::dlopen(TAVRO_LIBAVFILTER_SONAME, RTLD_NOW | RTLD_LOCAL);
  void* format = ::dlopen(TAVRO_LIBAVFORMAT_SONAME, RTLD_NOW | RTLD_LOCAL);
  bool ok = true;
  ok &= resolve_from(util, "av_frame_alloc", api.av_frame_alloc);
  ok &= resolve_from(util, "av_frame_free", api.av_frame_free);
  ok &= resolve_from(util, "av_frame_unref", api.av_frame_unref);
  ok &= resolve_from(util, "av_rescale_q", api.av_rescale_q);
  ok &= resolve_from(util, "av_strdup", api.av_strdup);
  ok &= resolve_from(util, "av_log_set_level", api.av_log_set_level);
  ok &= resolve_from(util, "av_dict_set", api.av_dict_set);
  ok &= resolve_from(util, "av_dict_free", api.av_dict_free);
  ok &= resolve_from(format, "avformat_open_input", api.avformat_open_input);
  ok &= resolve_from(format, "avformat_close_input", api.avformat_close_input);
  ok &= resolve_from(format, "avformat_seek_file", api.avformat_seek_file);
  ok &= resolve_from(format, "av_read_frame", api.av_read_frame);
  // From here to avcodec_receive_packet the functions are libavcodec's: dlsym on a handle also
  // searches the libraries it depends on.
  ok &= resolve_from(format, "av_packet_alloc", api.av_packet_alloc);
  ok &= resolve_from(format, "av_packet_free", api.av_packet_free);
  ok &= resolve_from(format, "av_packet_unref", api.av_packet_unref);
  ok &= resolve_from(format, "avcodec_find_decoder", api.avcodec_find_decoder);
  ok &= resolve_from(format, "avcodec_find_encoder", api.avcodec_find_encoder);
  ok &= resolve_from(format, "avcodec_alloc_context3", api.avcodec_alloc_context3);
  ok &= resolve_from(format, "avcodec_free_context", api.avcodec_free_context);
  ok &= resolve_from(format, "avcodec_parameters_to_context", api.avcodec_parameters_to_context);
  ok &= resolve_from(format, "avcodec_open2", api.avcodec_open2);
  ok &= resolve_from(format, "avcodec_send_packet", api.avcodec_send_packet);
  ok &= resolve_from(format, "avcodec_receive_frame", api.avcodec_receive_frame);
  ok &= resolve_from(format, "avcodec_send_frame", api.avcodec_send_frame);
  ok &= resolve_from(format, "avcodec_receive_packet", api.avcodec_receive_packet);
  ok &= resolve_from(filter, "avfilter_graph_alloc", api.avfilter_graph_alloc);
  ok &= resolve_from(filter, "avfilter_graph_free", api.avfilter_graph_free);
  ok &= resolve_from(filter, "avfilter_graph_parse2", api.avfilter_graph_parse2);
  ok &= resolve_from(filter, "avfilter_inout_free", api.avfilter_inout_free);
  ok &= resolve_from(filter, "avfilter_graph_config", api.avfilter_graph_config);
  ok &= resolve_from(filter, "av_buffersrc_add_frame_flags", api.av_buffersrc_add_frame_flags);
  ok &= resolve_from(filter, "av_buffersink_get_frame", api.av_buffersink_get_frame);
  // Must come before the log call below, which would otherwise go through a pointer that may be
  // null.
  if (!ok) return nullptr;
  // What they cannot do is left to an FFmpeg run, which reports it: the libraries write nothing to
  // this process's error output.
  api.av_log_set_level(AV_LOG_QUIET);
  return &api;
}

}  // namespace

const CodecApi* codec_api() {
  // The static's initialisation runs once even when threads arrive together. A null result is kept
  // as well, so a failed load is not tried again.
  static const CodecApi* api = load_codec_api();
  return api;
}

}  // namespace tavro::pipeline

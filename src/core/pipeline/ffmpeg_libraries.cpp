/*
 * Loads FFmpeg's shared libraries at run time and hands out one table of their functions, shared
 * by the whole process. The table is all or nothing: callers get it with its slots filled, or null
 * when a library or a function is missing. Opening an input goes through the same table, and the
 * handle returned carries it along so that closing uses it too.
 */
#include "core/pipeline/ffmpeg_libraries.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <system_error>

namespace tavro::pipeline {

namespace {

// The slot's own type decides the cast. dlsym() knows only names, so a slot declared with the
// wrong signature would go unnoticed here. A library that failed to open leaves the slot null and
// counts as a failure.
template <typename F>
bool resolve(void* lib, const char* name, F& slot) {
  slot = lib ? reinterpret_cast<F>(::dlsym(lib, name)) : nullptr;
  return slot != nullptr;
}

// The library handles are not closed, because the table's pointers stay in use until the process
// ends.
const FfmpegApi* load() {
  static FfmpegApi api;
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL keeps the
  // library's names out of the global scope, so they are looked up through the handles.
  void* util = ::dlopen(TAVRO_LIBAVUTIL_SONAME, RTLD_NOW | RTLD_LOCAL);
  void* filter = ::dlopen(TAVRO_LIBAVFILTER_SONAME, RTLD_NOW | RTLD_LOCAL);
  void* format = ::dlopen(TAVRO_LIBAVFORMAT_SONAME, RTLD_NOW | RTLD_LOCAL);
  // "&=" does not short-circuit: the remaining lookups still run after a failure, and a single
  // miss leaves this false for good.
  bool ok = true;
  ok &= resolve(util, "av_free", api.av_free);
  ok &= resolve(util, "av_get_token", api.av_get_token);
  ok &= resolve(util, "av_log_set_level", api.av_log_set_level);
  ok &= resolve(util, "av_opt_get_key_value", api.av_opt_get_key_value);
  ok &= resolve(util, "av_opt_is_set_to_default", api.av_opt_is_set_to_default);
  ok &= resolve(util, "av_opt_next", api.av_opt_next);
  ok &= resolve(util, "av_dict_set", api.av_dict_set);
  ok &= resolve(util, "av_dict_free", api.av_dict_free);
  ok &= resolve(util, "av_dict_get", api.av_dict_get);
  ok &= resolve(filter, "avfilter_get_by_name", api.avfilter_get_by_name);
  ok &= resolve(filter, "avfilter_graph_alloc", api.avfilter_graph_alloc);
  ok &= resolve(filter, "avfilter_graph_free", api.avfilter_graph_free);
  ok &= resolve(filter, "avfilter_graph_parse2", api.avfilter_graph_parse2);
  ok &= resolve(filter, "avfilter_inout_free", api.avfilter_inout_free);
  ok &= resolve(format, "avformat_open_input", api.avformat_open_input);
  ok &= resolve(format, "avformat_close_input", api.avformat_close_input);
  ok &= resolve(format, "av_read_frame", api.av_read_frame);
  // The packet and codec-parameter functions are libavcodec's, which libavformat loads: found
  // through its handle.
  ok &= resolve(format, "av_packet_alloc", api.av_packet_alloc);
  ok &= resolve(format, "av_packet_free", api.av_packet_free);
  ok &= resolve(format, "av_packet_unref", api.av_packet_unref);
  ok &= resolve(format, "av_packet_rescale_ts", api.av_packet_rescale_ts);
  ok &= resolve(format, "avcodec_parameters_copy", api.avcodec_parameters_copy);
  ok &= resolve(format, "avformat_alloc_output_context2", api.avformat_alloc_output_context2);
  ok &= resolve(format, "avformat_new_stream", api.avformat_new_stream);
  ok &= resolve(format, "avformat_free_context", api.avformat_free_context);
  ok &= resolve(format, "avformat_write_header", api.avformat_write_header);
  ok &= resolve(format, "av_interleaved_write_frame", api.av_interleaved_write_frame);
  ok &= resolve(format, "av_write_trailer", api.av_write_trailer);
  ok &= resolve(format, "avio_open", api.avio_open);
  ok &= resolve(format, "avio_closep", api.avio_closep);
  // Frame functions belong to libavutil, hence its own handle; the decoder and encoder functions
  // below come through libavformat's again.
  ok &= resolve(util, "av_frame_alloc", api.av_frame_alloc);
  ok &= resolve(util, "av_frame_free", api.av_frame_free);
  ok &= resolve(util, "av_frame_unref", api.av_frame_unref);
  ok &= resolve(util, "av_rescale_q", api.av_rescale_q);
  ok &= resolve(util, "av_strdup", api.av_strdup);
  ok &= resolve(format, "avformat_seek_file", api.avformat_seek_file);
  ok &= resolve(format, "avcodec_find_decoder", api.avcodec_find_decoder);
  ok &= resolve(format, "avcodec_find_encoder", api.avcodec_find_encoder);
  ok &= resolve(format, "avcodec_alloc_context3", api.avcodec_alloc_context3);
  ok &= resolve(format, "avcodec_free_context", api.avcodec_free_context);
  ok &= resolve(format, "avcodec_parameters_to_context", api.avcodec_parameters_to_context);
  ok &= resolve(format, "avcodec_open2", api.avcodec_open2);
  ok &= resolve(format, "avcodec_send_packet", api.avcodec_send_packet);
  ok &= resolve(format, "avcodec_receive_frame", api.avcodec_receive_frame);
  ok &= resolve(format, "avcodec_send_frame", api.avcodec_send_frame);
  ok &= resolve(format, "avcodec_receive_packet", api.avcodec_receive_packet);
  ok &= resolve(filter, "avfilter_graph_config", api.avfilter_graph_config);
  ok &= resolve(filter, "av_buffersrc_add_frame_flags", api.av_buffersrc_add_frame_flags);
  ok &= resolve(filter, "av_buffersink_get_frame", api.av_buffersink_get_frame);
  // Callers test this one pointer instead of the single slots, so a function added to the table
  // needs its lookup above.
  return ok ? &api : nullptr;
}

}  // namespace

const FfmpegApi* ffmpeg_api() {
  // The static is initialised once, even with several threads asking at the same time. A failed
  // load is remembered as null and not tried again.
  static const FfmpegApi* api = load();
  return api;
}

void quiet_library_log() {
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    // The log level is one setting for the whole process, so this silences the libraries for their
    // other users here as well.
    if (const FfmpegApi* av = ffmpeg_api()) av->av_log_set_level(AV_LOG_QUIET);
  });
}

// Any failure gives an empty header, which callers test before use; an empty one has nothing to
// close, so its closer can do without the table.
InputHeader open_input_header(const std::filesystem::path& file) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(file, ec);
  // Directories, pipes and devices are turned away before FFmpeg opens them; opening a pipe could
  // wait for a writer.
  if (ec || !std::filesystem::is_regular_file(absolute, ec)) return InputHeader(nullptr, InputCloser{nullptr});
  const FfmpegApi* av = ffmpeg_api();
  if (!av) return InputHeader(nullptr, InputCloser{nullptr});
  // With the "file:" prefix a colon in the path is not taken for a protocol name.
  const std::string url = "file:" + absolute.string();
  AVDictionary* options = nullptr;
  // Restricts the input to local files, so a playlist that names network addresses cannot make
  // FFmpeg fetch them.
  av->av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* ctx = nullptr;
  const int rc = av->avformat_open_input(&ctx, url.c_str(), nullptr, &options);
  // avformat_open_input() leaves the options it did not use in the dictionary, which stays the
  // caller's to free, whether opening succeeded or not.
  av->av_dict_free(&options);
  // On failure FFmpeg has already freed the context, so there is nothing to close.
  if (rc < 0) return InputHeader(nullptr, InputCloser{nullptr});
  return InputHeader(ctx, InputCloser{av});
}

}  // namespace tavro::pipeline

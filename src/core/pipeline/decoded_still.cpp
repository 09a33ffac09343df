#include "core/pipeline/decoded_still.h"

#include "base/text/text_forms.h"
#include "core/pipeline/codec_owners.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tavro::pipeline {

namespace fs = std::filesystem;

// Named apart from the other files of this library, which a unity build compiles together.
namespace still_parts {
namespace {

// The time as FFmpeg reads it from the command line the CLI path writes (three decimals), in
// microseconds.
std::int64_t command_line_micros(double seconds) {
  const double ms = std::strtod(text::fixed_decimals(seconds, 3).c_str(), nullptr) * 1000.0;
  return static_cast<std::int64_t>(std::llround(ms)) * 1000;
}

bool has_rotation(const AVStream* st) {
  for (int i = 0; i < st->nb_side_data; ++i)
    if (st->side_data[i].type == AV_PKT_DATA_DISPLAYMATRIX) return true;
  return false;
}

// Decodes `video` from the key frame before `at` (microseconds from its start) into `frame`: the
// first frame that FFmpeg's input seek keeps (its time, moved by the seek's offset in the
// stream's time base, not below zero).
bool decode_frame_at(const FfmpegApi* av, AVFormatContext* in, int index, std::int64_t at, AVFrame* frame,
                     int& bits_per_raw_sample) {
  AVStream* st = in->streams[index];
  const AVCodec* decoder = av->avcodec_find_decoder(st->codecpar->codec_id);
  if (!decoder) return false;
  const CodecContext dec = new_codec_context(av, decoder);
  if (!dec.get() || av->avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) return false;
  dec->pkt_timebase = st->time_base;
  dec->thread_count = 1;
  if (av->avcodec_open2(dec.get(), decoder, nullptr) < 0) return false;

  const std::int64_t target = at + (in->start_time != AV_NOPTS_VALUE ? in->start_time : 0);
  // A failed seek decodes from the start, as FFmpeg does.
  av->avformat_seek_file(in, -1, INT64_MIN, target, target, 0);
  const std::int64_t offset = av->av_rescale_q(-target, AVRational{1, AV_TIME_BASE}, st->time_base);

  const Packet pkt = new_packet(av);
  if (!pkt.get()) return false;
  bool draining = false;
  while (true) {
    int rc = av->avcodec_receive_frame(dec.get(), frame);
    if (rc == 0) {
      const std::int64_t pts = frame->best_effort_timestamp;
      if (pts != AV_NOPTS_VALUE && pts + offset >= 0) {
        bits_per_raw_sample = dec->bits_per_raw_sample;
        return true;
      }
      av->av_frame_unref(frame);
      continue;
    }
    if (rc != AVERROR(EAGAIN) || draining) return false;
    rc = av->av_read_frame(in, pkt.get());
    if (rc < 0) {
      draining = true;
      if (av->avcodec_send_packet(dec.get(), nullptr) < 0) return false;
      continue;
    }
    if (pkt->stream_index == index) rc = av->avcodec_send_packet(dec.get(), pkt.get());
    av->av_packet_unref(pkt.get());
    if (rc < 0 && rc != AVERROR(EAGAIN)) return false;
  }
}

// `frame` converted the way FFmpeg's command line feeds a JPEG encoder: its auto-inserted scaler
// (bicubic) to the first of the encoder's full-range formats that fits.
bool to_jpeg_format(const FfmpegApi* av, AVFrame* frame, AVRational time_base, AVFrame* out) {
  const FilterGraph graph = new_filter_graph(av);
  if (!graph) return false;
  graph->nb_threads = 1;
  graph->scale_sws_opts = av->av_strdup("flags=bicubic");
  const AVRational sar = frame->sample_aspect_ratio.den ? frame->sample_aspect_ratio : AVRational{0, 1};
  const std::string chain = "buffer=video_size=" + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
                            ":pix_fmt=" + std::to_string(frame->format) + ":time_base=" +
                            std::to_string(time_base.num) + "/" + std::to_string(time_base.den) +
                            ":pixel_aspect=" + std::to_string(sar.num) + "/" + std::to_string(sar.den) +
                            ",format=pix_fmts=yuvj420p|yuvj422p|yuvj444p,buffersink";
  AVFilterInOut* ins = nullptr;
  AVFilterInOut* outs = nullptr;
  const int parsed = av->avfilter_graph_parse2(graph.get(), chain.c_str(), &ins, &outs);
  av->avfilter_inout_free(&ins);
  av->avfilter_inout_free(&outs);
  if (parsed < 0 || av->avfilter_graph_config(graph.get(), nullptr) < 0) return false;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  for (unsigned i = 0; i < graph->nb_filters; ++i) {
    const std::string name = graph->filters[i]->filter->name;
    if (name == "buffer") source = graph->filters[i];
    if (name == "buffersink") sink = graph->filters[i];
  }
  if (!source || !sink) return false;
  if (av->av_buffersrc_add_frame_flags(source, frame, 0) < 0) return false;
  if (av->av_buffersrc_add_frame_flags(source, nullptr, 0) < 0) return false;
  return av->av_buffersink_get_frame(sink, out) >= 0;
}

// The JPEG of `frame` at FFmpeg's `-q:v 2`.
bool encode_jpeg(const FfmpegApi* av, AVFrame* frame, int bits_per_raw_sample, std::string& bytes) {
  const AVCodec* encoder = av->avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!encoder) return false;
  const CodecContext enc = new_codec_context(av, encoder);
  if (!enc.get()) return false;
  enc->width = frame->width;
  enc->height = frame->height;
  enc->pix_fmt = static_cast<AVPixelFormat>(frame->format);
  enc->sample_aspect_ratio = frame->sample_aspect_ratio;
  enc->time_base = AVRational{1, 25};
  enc->bits_per_raw_sample = std::min(bits_per_raw_sample, 8);
  enc->color_range = frame->color_range;
  enc->color_primaries = frame->color_primaries;
  enc->color_trc = frame->color_trc;
  enc->colorspace = frame->colorspace;
  enc->chroma_sample_location = frame->chroma_location;
  enc->flags |= AV_CODEC_FLAG_QSCALE;
  enc->global_quality = FF_QP2LAMBDA * 2;
  enc->thread_count = 1;
  if (av->avcodec_open2(enc.get(), encoder, nullptr) < 0) return false;
  frame->quality = enc->global_quality;
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  frame->pts = 0;
  if (av->avcodec_send_frame(enc.get(), frame) < 0 || av->avcodec_send_frame(enc.get(), nullptr) < 0) return false;
  const Packet pkt = new_packet(av);
  if (!pkt || av->avcodec_receive_packet(enc.get(), pkt.get()) < 0) return false;
  bytes.assign(reinterpret_cast<const char*>(pkt->data), static_cast<std::size_t>(pkt->size));
  return !bytes.empty();
}

// A preview still is a throwaway file under a fresh name: written plainly, not synced; removed
// again when the write fails.
bool write_whole(const fs::path& file, const std::string& bytes) {
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return true;
  }
  std::error_code ec;
  fs::remove(file, ec);
  return false;
}

}  // namespace
}  // namespace still_parts

namespace sp = still_parts;

bool decoded_stills_available() { return ffmpeg_api() != nullptr; }

bool write_decoded_still(const fs::path& video, double seconds, const fs::path& still) {
  const FfmpegApi* av = ffmpeg_api();
  if (!av || !std::isfinite(seconds) || seconds < 0) return false;
  // What the libraries cannot do is left to an FFmpeg run, which reports it.
  quiet_library_log();
  InputHeader in = open_input_header(video);
  if (!in) return false;
  int index = -1;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    if (in->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (in->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
    if (index >= 0) return false;  // FFmpeg's choice among several is left to FFmpeg
    index = static_cast<int>(i);
  }
  if (index < 0 || sp::has_rotation(in->streams[index])) return false;
  // Only the chosen stream's packets are read.
  for (unsigned i = 0; i < in->nb_streams; ++i)
    if (static_cast<int>(i) != index) in->streams[i]->discard = AVDISCARD_ALL;

  const Frame decoded = new_frame(av), converted = new_frame(av);
  if (!decoded.get() || !converted.get()) return false;
  int bits = 0;
  if (!sp::decode_frame_at(av, in.get(), index, sp::command_line_micros(seconds), decoded.get(), bits)) return false;
  if (!sp::to_jpeg_format(av, decoded.get(), in->streams[index]->time_base, converted.get())) return false;
  std::string bytes;
  if (!sp::encode_jpeg(av, converted.get(), bits, bytes)) return false;
  return sp::write_whole(still, bytes);
}

}  // namespace tavro::pipeline

/*
 * Keeps a source's container open and later copies its audio packets into a Matroska file without
 * decoding them. The constructor lets the input go again when it has no audio; copy_to makes one
 * output stream for each audio stream, and write_packets routes packets through the resulting
 * index map. Reading moves the held input forward and nothing here seeks back.
 */
#include "core/pipeline/held_source_sound.h"

#include "core/pipeline/codec_owners.h"

#include <memory>
#include <system_error>
#include <vector>

namespace tavro::pipeline {

namespace fs = std::filesystem;

namespace {

struct OutputCloser {
  const FfmpegApi* av;
  void operator()(AVFormatContext* ctx) const {
    // avformat_free_context does not close the file, so it is closed first, while the context
    // still exists.
    if (ctx->pb) av->avio_closep(&ctx->pb);
    av->avformat_free_context(ctx);
  }
};

bool has_audio(const AVFormatContext* ctx) {
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return true;
  return false;
}

// The packets of the input's audio streams into `ctx`, until the input ends or cannot be read on.
bool write_packets(const FfmpegApi* av, AVFormatContext* in, AVFormatContext* out, const std::vector<int>& map) {
  const Packet packet = new_packet(av);
  if (!packet) return false;
  bool any = false;
  while (av->av_read_frame(in, packet.get()) >= 0) {
    // Some containers reveal streams only while being read, so an index beyond the map is
    // possible; it is skipped like a stream that is not audio.
    const int to = packet->stream_index >= 0 && static_cast<std::size_t>(packet->stream_index) < map.size()
                       ? map[static_cast<std::size_t>(packet->stream_index)]
                       : -1;
    if (to >= 0) {
      // Needs the input's stream index, so it comes before the index is replaced. With time bases
      // of 1/48000 and 1/1000, a timestamp of 48000 becomes 1000.
      av->av_packet_rescale_ts(packet.get(), in->streams[packet->stream_index]->time_base, out->streams[to]->time_base);
      packet->stream_index = to;
      packet->pos = -1;
      if (av->av_interleaved_write_frame(out, packet.get()) < 0) return false;
      any = true;
    }
    av->av_packet_unref(packet.get());
  }
  return any;
}

}  // namespace

HeldSourceSound::HeldSourceSound(const fs::path& source) : input_(open_input_header(source)) {
  if (input_ && !has_audio(input_.get())) input_.reset();
}

bool HeldSourceSound::copy_to(const fs::path& scratch) const {
  if (!input_) return false;
  const FfmpegApi* av = input_.get_deleter().av;
  AVFormatContext* in = input_.get();
  AVFormatContext* raw = nullptr;
  if (av->avformat_alloc_output_context2(&raw, nullptr, "matroska", nullptr) < 0 || !raw) return false;
  std::unique_ptr<AVFormatContext, OutputCloser> out(raw, OutputCloser{av});
  std::vector<int> map(in->nb_streams, -1);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* from = in->streams[i];
    if (from->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    AVStream* to = av->avformat_new_stream(out.get(), nullptr);
    if (!to || av->avcodec_parameters_copy(to->codecpar, from->codecpar) < 0) return false;
    // The tag belongs to the source's container format; zero lets the Matroska muxer choose its
    // own.
    to->codecpar->codec_tag = 0;
    to->time_base = from->time_base;
    map[i] = to->index;
  }
  std::error_code ec;
  const std::string url = "file:" + fs::absolute(scratch, ec).string();
  if (ec || av->avio_open(&out->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  bool written = av->avformat_write_header(out.get(), nullptr) >= 0;
  if (written) {
    const bool any = write_packets(av, in, out.get(), map);
    written = av->av_write_trailer(out.get()) >= 0 && any;
  }
  // Closes the file before it may be removed, since Windows does not normally delete an open file.
  out.reset();
  if (!written) fs::remove(scratch, ec);
  return written;
}

}  // namespace tavro::pipeline

/*
 * Opens the container header, marks each kind of stream it lists and answers the marks only when
 * the header can be taken as complete. The context belongs to the InputHeader, so it is used only
 * while that lives.
 */
#include "core/pipeline/media_streams.h"

#include "core/pipeline/ffmpeg_libraries.h"

#include <system_error>

namespace tavro::pipeline {

std::optional<StreamKinds> read_stream_kinds(const std::filesystem::path& file) {
  const InputHeader header = open_input_header(file);
  if (!header) return std::nullopt;
  const AVFormatContext* ctx = header.get();
  StreamKinds kinds;
  const unsigned streams = ctx->nb_streams;
  for (unsigned i = 0; i < streams; ++i) {
    switch (ctx->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO: kinds.video = true; break;
      case AVMEDIA_TYPE_AUDIO: kinds.audio = true; break;
      case AVMEDIA_TYPE_SUBTITLE: kinds.subtitle = true; break;
      default: break;
    }
  }
  // Checked after the loop: a flag that stayed false would otherwise read as proof that the kind
  // is absent.
  const bool noheader = (ctx->ctx_flags & AVFMTCTX_NOHEADER) != 0;
  // A container that adds streams as it reads packets has not said all it holds.
  if (streams == 0 || noheader) return std::nullopt;
  return kinds;
}

}  // namespace tavro::pipeline

#include "core/pipeline/media_streams.h"

#include "core/pipeline/ffmpeg_libraries.h"

#include <system_error>

namespace tavro::pipeline {

std::optional<StreamKinds> read_stream_kinds(const std::filesystem::path& file) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(file, ec);
  if (ec || !std::filesystem::is_regular_file(absolute, ec)) return std::nullopt;
  const FfmpegApi* av = ffmpeg_api();
  if (!av) return std::nullopt;
  // "file:" and the protocol white list keep a name from being read as another protocol.
  const std::string url = "file:" + absolute.string();
  AVDictionary* options = nullptr;
  av->av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* ctx = nullptr;
  const int rc = av->avformat_open_input(&ctx, url.c_str(), nullptr, &options);
  av->av_dict_free(&options);
  if (rc < 0) return std::nullopt;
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
  const bool noheader = (ctx->ctx_flags & AVFMTCTX_NOHEADER) != 0;
  av->avformat_close_input(&ctx);
  // A container that adds streams as it reads packets has not said all it holds.
  if (streams == 0 || noheader) return std::nullopt;
  return kinds;
}

}  // namespace tavro::pipeline

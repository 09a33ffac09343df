/*
 * Repairs and measures an output whose writer was cut off. finish_partial_frames first walks the
 * file's top-level boxes to find a broken last fragment, truncates the file there, and only then
 * counts the video packets, so the count describes the file as it is left.
 */
#include "core/pipeline/partial_frames.h"

#include "core/pipeline/codec_owners.h"
#include "core/pipeline/ffmpeg_libraries.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <memory>
#include <string_view>

namespace tavro::pipeline {

namespace {

// The first byte weighs most: 00 00 01 00 gives 256. At most 8 bytes fit the result.
std::uint64_t big_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

std::optional<std::uint64_t> read_partial_frames(const std::filesystem::path& file) {
  const InputHeader header = open_input_header(file);
  if (!header) return std::nullopt;
  const FfmpegApi* av = header.get_deleter().av;
  AVFormatContext* ctx = header.get();
  int video = -1;
  for (unsigned i = 0; i < ctx->nb_streams && video < 0; ++i)
    if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = static_cast<int>(i);
  if (video < 0) return std::nullopt;
  const Packet packet = new_packet(av);
  if (!packet) return std::nullopt;
  std::uint64_t frames = 0;
  while (av->av_read_frame(ctx, packet.get()) >= 0) {
    // Counts packets without decoding them; one the demuxer marks as corrupt is no usable frame.
    if (packet->stream_index == video && (packet->flags & AV_PKT_FLAG_CORRUPT) == 0) ++frames;
    av->av_packet_unref(packet.get());
  }
  return frames;
}

// Follows the box sizes from box to box without reading their contents. With a moof at 1000 of 200
// bytes and an mdat at 1200 that claims 5000 in a file of 4000, only 2800 bytes are left, so the
// answer is 1000: the moof goes too, as it describes data that is not all there.
std::optional<std::uint64_t> broken_fragment_at(const std::filesystem::path& file) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  if (ec) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::uint64_t at = 0;
  std::optional<std::uint64_t> fragment;  // the start of the fragment the walk is in
  for (bool first = true; at < size; first = false) {
    std::array<unsigned char, 16> head{};
    const std::uint64_t left = size - at;
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(std::min<std::uint64_t>(left, 16)));
    // A header cut short ends the file's whole part.
    if (left < 8) return first ? std::nullopt : fragment ? fragment : std::optional(at);
    const std::string_view type(reinterpret_cast<const char*>(head.data()) + 4, 4);
    if (first && type != "ftyp") return std::nullopt;
    std::uint64_t box = big_endian(head.data(), 4);
    // A 32-bit size of 1 means that the real size follows the type as 64 bits, which needs a
    // header of 16 bytes.
    if (box == 1) {
      if (left < 16) return fragment ? fragment : std::optional(at);
      box = big_endian(head.data() + 8, 8);
    } else if (box == 0) {
      box = left;  // runs to the file's end
    }
    // A size below the 8 header bytes is invalid, and a 64-bit size of 0 would keep the walk in
    // place forever.
    if (box < 8) return std::nullopt;  // no box FFmpeg writes
    // Set before the size check, so that a moof which is itself cut short answers its own start.
    if (type == "moof") fragment = at;
    // Outside a fragment this answers nothing: a cut moov or a lone mdat leaves no earlier point
    // worth truncating to.
    if (box > left) return fragment;
    // A fragment ends with its media data.
    if (type == "mdat") fragment.reset();
    at += box;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> finish_partial_frames(const std::filesystem::path& file) {
  if (const auto broken = broken_fragment_at(file)) {
    // O_NOFOLLOW makes the open fail on a link, so a file elsewhere is not truncated through it.
    const int fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool cut = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(*broken)) == 0;
    if (fd >= 0) ::close(fd);
    if (!cut) return std::nullopt;
  }
  return read_partial_frames(file);
}

}  // namespace tavro::pipeline

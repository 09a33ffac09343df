// Reading and rewriting a Y4M stream header line ("YUV4MPEG2 W1920 H1080 F24000:1001 Ip A1:1
// C420p10 X..."). FFmpeg's reader accepts only short headers, so the pump rewrites every header it
// can read into the compact form "YUV4MPEG2 W<w> H<h> F<n>:<d> Ip C<colour space>\n".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::pipeline {

struct Y4mHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rate_num = 25;
  std::uint32_t rate_den = 1;
  std::string colorspace = "420jpeg";
  bool operator==(const Y4mHeader&) const = default;
};

// The number directly after the first " <tag>" (in the upper-cased line) whose digits form a
// 32-bit unsigned value; nothing when no occurrence has one.
std::optional<std::uint32_t> find_y4m_tag(std::string_view upper_line, char tag);

// Width and height are required; the rate defaults to 25:1 and the colour space to 420jpeg.
// Interlacing, aspect and extension fields are dropped.
std::optional<Y4mHeader> compact_y4m_header(std::string_view line);

// The compact header text, line feed included.
std::string render_y4m_header(const Y4mHeader& header);

// The bytes of one frame's picture (without its "FRAME" line) for the header's size and colour
// space; nothing for a colour space this does not know.
std::optional<std::uint64_t> y4m_frame_bytes(const Y4mHeader& header);

// The whole frames a stream of `stream_bytes` after its header holds, each "FRAME\n" and its
// picture; nothing when the frame size is unknown.
std::optional<std::uint64_t> y4m_frames_in(const Y4mHeader& header, std::uint64_t stream_bytes);

}  // namespace tavro::pipeline

// The wire forms of the live-preview socket: the binary frame packet and the JSON text messages.
//
// Frame packet, integers big-endian:
//   0      2  L, the stream id's length in bytes
//   2      L  the stream id (UTF-8)
//   2+L    8  the frame number (the frame reader's counter, from 1)
//   10+L   .. the JPEG picture, FF D8 ... FF D9
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::preview {

inline constexpr std::size_t kMaxStreamIdBytes = 65535;
inline constexpr const char* kStreamIdTooLong = "Stream ID too long for binary packet";

// The packet in one buffer of exactly L + 10 + JPEG bytes. Throws std::length_error with
// kStreamIdTooLong when the id has 65,536 bytes or more.
std::string encode_preview_frame_packet(std::string_view stream_id, std::uint64_t frame_number, std::string_view jpeg);

// {"streamId":"<id>","type":"stream-started"} and the same with "stream-ended".
std::string preview_stream_started_text(std::string_view stream_id);
std::string preview_stream_ended_text(std::string_view stream_id);

}  // namespace tavro::preview

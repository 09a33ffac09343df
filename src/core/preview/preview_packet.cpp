/*
 * Encodes frames as binary packets and announcements as JSON text for the preview socket.
 */
#include "core/preview/preview_packet.h"

#include "base/json/json_types.h"

#include <stdexcept>

namespace tavro::preview {

std::string encode_preview_frame_packet(std::string_view stream_id, std::uint64_t frame_number, std::string_view jpeg) {
  // Checked before anything is written because the length field has only two bytes.
  if (stream_id.size() > kMaxStreamIdBytes) throw std::length_error(kStreamIdTooLong);
  const std::size_t id_len = stream_id.size();
  std::string packet(id_len + 10 + jpeg.size(), '\0');
  char* out = packet.data();
  // High byte first: an id of 300 bytes is written as 01 2C.
  out[0] = static_cast<char>((id_len >> 8) & 0xFF);
  out[1] = static_cast<char>(id_len & 0xFF);
  stream_id.copy(out + 2, id_len);
  // The shift falls from 56 to 0, so frame 258 ends in the bytes 01 02.
  for (int i = 0; i < 8; ++i) out[2 + id_len + i] = static_cast<char>((frame_number >> (56 - 8 * i)) & 0xFF);
  jpeg.copy(out + 10 + id_len, jpeg.size());
  return packet;
}

namespace {
std::string text_message(std::string_view stream_id, const char* type) {
  nlohmann::ordered_json m;
  m["streamId"] = std::string(stream_id);
  m["type"] = type;
  // Invalid UTF-8 in the id is replaced; the default handler would throw.
  return m.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
}  // namespace

std::string preview_stream_started_text(std::string_view stream_id) { return text_message(stream_id, "stream-started"); }
std::string preview_stream_ended_text(std::string_view stream_id) { return text_message(stream_id, "stream-ended"); }

}  // namespace tavro::preview

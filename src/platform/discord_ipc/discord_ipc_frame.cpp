/*
 * Turns a frame into bytes and a stream of bytes back into frames, whatever pieces they arrive in.
 */
#include "platform/discord_ipc/discord_ipc_frame.h"

#include <stdexcept>

namespace tavro::discord_ipc {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
  // Low byte first on any host: 1 is written as 01 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get_u32(const std::string& in, std::size_t at) {
  std::uint32_t v = 0;
  // Without the unsigned char step, a byte of 0x80 or more could be sign-extended and overwrite
  // the higher bits.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

}  // namespace

std::string encode_frame(Opcode op, std::string_view body) {
  std::string out;
  out.reserve(8 + body.size());
  put_u32(out, static_cast<std::uint32_t>(op));
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  out.append(body);
  return out;
}

std::optional<Frame> FrameReader::next() {
  if (buffer_.size() < 8) return std::nullopt;
  const std::uint32_t op = get_u32(buffer_, 0);
  const std::uint32_t length = get_u32(buffer_, 4);
  // Both header checks come before the wait for the body, so a bad header fails at once.
  if (op > static_cast<std::uint32_t>(Opcode::Pong)) throw std::runtime_error("unknown IPC opcode " + std::to_string(op));
  if (length > kMaxFrameBody) throw std::runtime_error("IPC frame of " + std::to_string(length) + " bytes is too large");
  // Nothing is consumed until the frame is whole; the next call reads the same header again.
  if (buffer_.size() < 8 + static_cast<std::size_t>(length)) return std::nullopt;
  Frame frame{static_cast<Opcode>(op), buffer_.substr(8, length)};
  buffer_.erase(0, 8 + static_cast<std::size_t>(length));
  return frame;
}

}  // namespace tavro::discord_ipc

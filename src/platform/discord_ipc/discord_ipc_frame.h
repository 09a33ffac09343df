// Discord's local IPC framing: a little-endian 32-bit opcode, a little-endian 32-bit length, then
// that many bytes of UTF-8 JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::discord_ipc {

enum class Opcode : std::uint32_t { Handshake = 0, Frame = 1, Close = 2, Ping = 3, Pong = 4 };

struct Frame {
  Opcode op = Opcode::Frame;
  std::string body;
};

// Frames larger than this are refused as a broken stream.
inline constexpr std::uint32_t kMaxFrameBody = 64 * 1024;

std::string encode_frame(Opcode op, std::string_view body);

// Collects bytes and hands out whole frames.
class FrameReader {
 public:
  void feed(const char* data, std::size_t size) { buffer_.append(data, size); }
  // The next whole frame, if the bytes so far hold one. Throws std::runtime_error when the header
  // announces a body over kMaxFrameBody or an unknown opcode.
  std::optional<Frame> next();

 private:
  std::string buffer_;
};

}  // namespace tavro::discord_ipc

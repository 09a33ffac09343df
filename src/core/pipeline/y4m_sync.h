// The syncing phase of the Y4M pump: finds the stream header in VSPipe's output, drops whatever a
// script printed before it, rewrites the header into FFmpeg's compact form and hands the stream
// on. Pure logic over the bytes fed in; the pump thread does the reading and writing.
#pragma once

#include "core/pipeline/y4m_header.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::pipeline {

inline constexpr std::size_t kPipeChunkBytes = 65'536;
inline constexpr std::size_t kY4mHeaderLineCap = 8'192;
inline constexpr std::size_t kY4mMaxHeaderBytes = 128;
inline constexpr std::size_t kY4mSyncLimitMib = 32;
inline constexpr std::size_t kY4mSyncLimitBytes = kY4mSyncLimitMib * 1024 * 1024;

class Y4mSync {
 public:
  // `write` hands bytes to FFmpeg and answers false when that failed; `log` sends one line.
  using WriteFn = std::function<bool(std::string_view bytes)>;
  using LogFn = std::function<void(const std::string& line)>;

  enum class State {
    Syncing,      // waiting for more bytes
    Passthrough,  // the header and everything after it were written: copy the rest unchanged
    Finished,     // the stream is over for FFmpeg (a failed raw forward)
  };

  Y4mSync(WriteFn write, LogFn log);

  // Feeds the next bytes of VSPipe's output (only while Syncing).
  State feed(std::string_view bytes);
  // VSPipe's output ended while syncing: sends the two closing messages.
  void end_of_stream();

  State state() const { return state_; }
  std::size_t pending_bytes() const { return pending_.size(); }
  // The header handed to FFmpeg once it could be read, and its length as written (line feed
  // included): what follows it are the frames.
  const std::optional<Y4mHeader>& header() const { return header_; }
  std::size_t header_bytes() const { return header_bytes_; }

 private:
  void search();
  bool hand_over(std::string_view line);

  WriteFn write_;
  LogFn log_;
  std::string pending_;
  std::size_t scan_from_ = 0;  // no magic starts before this offset of pending_
  State state_ = State::Syncing;
  std::optional<Y4mHeader> header_;
  std::size_t header_bytes_ = 0;
};

}  // namespace tavro::pipeline

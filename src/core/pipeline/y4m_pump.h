// The thread that moves VSPipe's Y4M output into FFmpeg's standard input.
//
// While syncing it reads VSPipe's output in chunks of 64 KiB and lets Y4mSync find and rewrite
// the header. From then on the frames are not looked at again: they move from one pipe to the
// other with blocking splice(2) calls, without being copied through this process, and both pipes
// are enlarged so that the children exchange large blocks. Back-pressure is the pipes' own: when
// FFmpeg falls behind, VSPipe blocks on its full pipe. A cancel interrupts a waiting move with a
// signal sent to the pump's thread alone.
//
// At the end FFmpeg's standard input is closed (FFmpeg sees the end of its input) and VSPipe's
// standard output as well (VSPipe's later writes fail).
#pragma once

#include "core/pipeline/cancel_signal.h"
#include "core/pipeline/y4m_header.h"
#include "platform/process/unique_fd.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tavro::pipeline {

// Why the pump stopped.
enum class PumpEnd {
  SourceEnded,  // VSPipe's output ended (or could not be read)
  SinkClosed,   // FFmpeg stopped reading
  Cancelled,
};

struct PumpResult {
  bool synced = false;               // a header was handed over (or raw data forwarded)
  std::uint64_t bytes_forwarded = 0;  // bytes written to FFmpeg, header included
  PumpEnd end = PumpEnd::SourceEnded;
  std::optional<Y4mHeader> header;    // the header handed over, when it could be read
  std::uint64_t header_bytes = 0;     // its length as written

  // The whole frames handed to FFmpeg; nothing when the header or its frame size is unknown.
  std::optional<std::uint64_t> frames_forwarded() const {
    if (!header || bytes_forwarded < header_bytes) return std::nullopt;
    return y4m_frames_in(*header, bytes_forwarded - header_bytes);
  }
};

// The line the pump logs when the engine's output ended and every frame of it went to FFmpeg,
// which may still be encoding the last of them for a while.
inline constexpr const char* kFramesHandedOverLine = "[tavro] Every frame is with the encoder; encoding the final output";

// Told the header once it was read and handed over, before the frames follow.
using OnY4mHeader = std::function<void(const Y4mHeader&)>;

// Runs the pump on the calling thread until VSPipe's output ends, FFmpeg stops reading, or
// `cancel` is triggered.
PumpResult pump_y4m_to_ffmpeg(process::UniqueFd vspipe_stdout, process::UniqueFd ffmpeg_stdin,
                              const std::function<void(const std::string&)>& log, const CancelSignal& cancel,
                              const OnY4mHeader& on_header = {});

// The pump on a thread of its own.
class Y4mPumpThread {
 public:
  Y4mPumpThread(process::UniqueFd vspipe_stdout, process::UniqueFd ffmpeg_stdin,
                std::function<void(const std::string&)> log, OnY4mHeader on_header = {});
  ~Y4mPumpThread();
  Y4mPumpThread(const Y4mPumpThread&) = delete;
  Y4mPumpThread& operator=(const Y4mPumpThread&) = delete;

  // Ends the pump early (a stray grandchild keeps a pipe open after the children are gone).
  void cancel();
  // Waits up to `timeout` for the pump's end; true when it has ended.
  bool wait_for_end(std::chrono::milliseconds timeout);
  // Waits for the pump's end.
  PumpResult join();

 private:
  // How often a cancelled pump that has not ended is woken again.
  static constexpr std::chrono::milliseconds kWakeRepeat{20};
  // Interrupts the pump's blocking move.
  void wake();

  CancelSignal cancel_;
  PumpResult result_;
  std::mutex done_mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// Pipe capacity the pump asks for on both pipes (the system may cap it lower).
inline constexpr int kPumpPipeBytes = 1 << 20;

}  // namespace tavro::pipeline

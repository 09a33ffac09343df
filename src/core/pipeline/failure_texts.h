// How a failed attempt is judged and worded. A failure text quotes the decisive lines of both
// children's standard-error tails as "ffmpeg_stderr=[...] vspipe_stderr=[...]" (lines joined with
// " | "; error lines first, no stream descriptions or progress, each part bounded).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::pipeline {

inline constexpr unsigned kMaxTransientRetries = 3;

// FFmpeg saw an empty or broken Y4M stream ("header too large" / "invalid argument", any case)
// and VSPipe's lines name no cause that a retry cannot cure (missing files, unsupported input,
// invalid model, permissions, memory).
bool is_transient_backend_crash(std::string_view ffmpeg_stderr, std::string_view vspipe_stderr);

// "Pipeline failed: FFmpeg failed", with both stderr texts when either is non-empty.
std::string ffmpeg_failed_text(const std::string& ffmpeg_stderr, const std::string& vspipe_stderr);

// The backend-crash text of a transient crash, naming the kind ("Upscaling runtime").
std::string backend_crash_text(std::string_view kind_name);

// "Pipeline failed: VSPipe exited without producing video output (the <kind> backend ...)".
std::string vspipe_no_output_text(std::string_view kind_name, const std::string& ffmpeg_stderr,
                                  const std::string& vspipe_stderr);

// VSPipe failed after FFmpeg had encoded all it received: the output holds only part of the video.
std::string vspipe_incomplete_text(const std::string& vspipe_status, const std::string& ffmpeg_stderr,
                                   const std::string& vspipe_stderr);

// The engine handed over fewer frames than the input makes: "Pipeline failed: only <written> of
// <expected> frames were written ..." naming where the frames written are kept.
std::string short_output_text(std::uint64_t written, std::uint64_t expected, const std::string& kept_at);

// The seconds to wait before retry `n` (1, 2, 3): 2, 4, 8.
unsigned retry_delay_seconds(unsigned n);

// The text of a run that a stop request ended before it could start or retry its children.
inline constexpr const char* kPipelineStoppedText = "Pipeline stopped: processing was cancelled";

// A partial output a stop left: where, and the frames it holds.
struct KeptPartial {
  std::string path;
  std::uint64_t frames = 0;
};

// The stopped run's text with what the stop kept: "...; partial output kept with <n> frame(s) at
// <path>", or "...; no partial output was kept".
std::string stopped_text(const std::optional<KeptPartial>& kept);

}  // namespace tavro::pipeline

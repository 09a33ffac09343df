/*
 * Judges and words a failed run from the standard-error tails of its two children. The retry test
 * searches lower-cased copies of the tails, while the failure texts quote them through one helper
 * that cuts both down to their decisive lines. Nothing here keeps state: the caller counts the
 * attempts and passes the number in to learn the wait.
 */
#include "core/pipeline/failure_texts.h"
#include "base/text/ascii.h"
#include "core/media_output/child_failure_lines.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tavro::pipeline {

namespace {

// A tail's lines (joined with " | ") cut down to those that explain the failure.
std::string decisive(const std::string& tail) {
  // Undoes the " | " joining, because the line picker takes newline-separated text. For "a | b" (5
  // characters) the first cut is at 1 and the next start at 4; the second cut is at 5 and the
  // start becomes 8, which ends the loop. An empty tail still makes one pass and yields a single
  // empty line.
  std::string lines;
  for (std::size_t start = 0; start <= tail.size();) {
    std::size_t cut = tail.find(" | ", start);
    if (cut == std::string::npos) cut = tail.size();
    lines.append(tail, start, cut - start).push_back('\n');
    start = cut + 3;
  }
  // Half the limit, since quoted() puts two such parts into one message.
  return media_output::decisive_lines(lines, media_output::kDecisiveLinesMaxChars / 2);
}

std::string quoted(const std::string& ffmpeg_stderr, const std::string& vspipe_stderr) {
  return "ffmpeg_stderr=[" + decisive(ffmpeg_stderr) + "] vspipe_stderr=[" + decisive(vspipe_stderr) + "]";
}

}  // namespace

bool is_transient_backend_crash(std::string_view ffmpeg_stderr, std::string_view vspipe_stderr) {
  const std::string ff = text::ascii_lower(ffmpeg_stderr);
  // FFmpeg's complaint about its input is the precondition: without either phrase the failure
  // counts as lasting, whatever VSPipe printed.
  if (ff.find("header too large") == std::string::npos && ff.find("invalid argument") == std::string::npos)
    return false;
  const std::string vs = text::ascii_lower(vspipe_stderr);
  // Compared with lower-cased text, so a phrase added here must be in lower case to match.
  static constexpr std::array<std::string_view, 6> permanent{"no such file",  "not found",         "unsupported",
                                                             "invalid model", "permission denied", "out of memory"};
  // One permanent phrase is enough to rule out a retry. An empty VSPipe tail matches none and so
  // counts as transient.
  return std::none_of(permanent.begin(), permanent.end(),
                      [&](std::string_view word) { return vs.find(word) != std::string::npos; });
}

std::string ffmpeg_failed_text(const std::string& ffmpeg_stderr, const std::string& vspipe_stderr) {
  if (ffmpeg_stderr.empty() && vspipe_stderr.empty()) return "Pipeline failed: FFmpeg failed";
  return "Pipeline failed: FFmpeg failed. " + quoted(ffmpeg_stderr, vspipe_stderr);
}

std::string backend_crash_text(std::string_view kind_name) {
  return std::string("Pipeline failed: The inference backend crashed") +
         " before producing any video output. This is a native-code crash (not a Python error) in the " +
         std::string(kind_name) +
         " runtime. The FFmpeg 'Header too large' error is a side-effect of the empty pipe — not the root cause.";
}

std::string vspipe_no_output_text(std::string_view kind_name, const std::string& ffmpeg_stderr,
                                  const std::string& vspipe_stderr) {
  return "Pipeline failed: VSPipe exited without producing video output (the " + std::string(kind_name) +
         " backend likely crashed during initialization or first-frame evaluation). " +
         quoted(ffmpeg_stderr, vspipe_stderr);
}

std::string vspipe_incomplete_text(const std::string& vspipe_status, const std::string& ffmpeg_stderr,
                                   const std::string& vspipe_stderr) {
  return "Pipeline failed: VSPipe " + vspipe_status +
         " before the end of the video; the output holds only the frames produced until then. " +
         quoted(ffmpeg_stderr, vspipe_stderr);
}

// The shift is capped at 3: n = 1, 2, 3 give 2, 4, 8 seconds, and any later retry gives 16. For n
// = 0 the unsigned subtraction wraps round to a huge value, which the cap also turns into 16.
unsigned retry_delay_seconds(unsigned n) { return 2u << std::min(n - 1, 3u); }

std::string short_output_text(std::uint64_t written, std::uint64_t expected, const std::string& kept_at) {
  return "Pipeline failed: only " + std::to_string(written) + " of " + std::to_string(expected) +
         " frames were written (the input may have been cut short or changed while the job ran); the frames "
         "written are kept at " + kept_at;
}

std::string stopped_text(const std::optional<KeptPartial>& kept) {
  if (!kept) return std::string(kPipelineStoppedText) + "; no partial output was kept";
  return std::string(kPipelineStoppedText) + "; partial output kept with " + std::to_string(kept->frames) +
         (kept->frames == 1 ? " frame" : " frames") + " at " + kept->path;
}

}  // namespace tavro::pipeline

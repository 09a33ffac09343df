// Putting a file that FFmpeg wrote under a temporary name in place of the file it replaces.
//
// FFmpeg can exit with status 0 although its output is broken: a full disk during the trailer
// ("Error writing trailer of ...: No space left on device") leaves a file without an index. So a
// step that renames FFmpeg's output into place first reads FFmpeg's standard error for write
// errors, then probes the file (it must hold the expected streams and a positive duration), and
// renames only when both hold. On a failure the temporary file is removed and the target is left
// exactly as it was.
#pragma once

#include "platform/process/child_command.h"
#include "platform/process/path_ledger.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tavro::media_output {

// A check or the rename failed; what() is the cause, without a caller's prefix.
class OutputCheckError : public std::runtime_error {
 public:
  explicit OutputCheckError(const std::string& cause, bool rename_failed = false)
      : std::runtime_error(cause), rename_failed_(rename_failed) {}
  // The checks held but the rename failed (the written file is still there).
  bool rename_failed() const { return rename_failed_; }

 private:
  bool rename_failed_;
};

// The streams the written file must hold.
struct ExpectedStreams {
  bool video = true;
  bool audio = false;
};

// The last line of FFmpeg's standard error that reports a failed write of an output (a failed
// trailer, a full disk, an exceeded quota, an I/O error, a failed close or muxing), trimmed;
// nothing when no line does.
std::optional<std::string> ffmpeg_write_error(std::string_view ffmpeg_stderr);

// What is wrong with `file` as a finished media file: it is missing or empty, ffprobe (the
// prepared command `ffprobe`, without arguments) cannot read it, a wanted stream is missing, or
// its duration is not positive. Nothing when the file is sound.
std::optional<std::string> probe_output_problem(process::ChildCommand ffprobe, const std::filesystem::path& file,
                                                ExpectedStreams expected);

// Checks FFmpeg's standard error and the file `written`, then renames it onto `target`. Throws
// OutputCheckError with the cause on any failure; `written` is then removed (a check failure) or
// left in place (a failed rename), and `target` is unchanged.
void put_ffmpeg_output_in_place(process::ChildCommand ffprobe, std::string_view ffmpeg_stderr,
                                const std::filesystem::path& written, const std::filesystem::path& target,
                                ExpectedStreams expected);
// As put_ffmpeg_output_in_place for a file already read back as sound media since FFmpeg wrote
// it (a mux's checked result): FFmpeg's standard error is checked, the file not read again.
void put_read_back_output_in_place(std::string_view ffmpeg_stderr, const std::filesystem::path& written,
                                   const std::filesystem::path& target);

// A temporary name beside `target` for FFmpeg to write to: "<stem>.partial-<pid>.<ext>" (the
// extension kept so that FFmpeg picks the same container).
std::filesystem::path temporary_output_path(const std::filesystem::path& target);

// The temporary name for `target`, removed when the object goes (after a successful put-in-place
// there is nothing left to remove). With a ledger place (the run's partial-output ledger), the
// name is listed there while the object lives, so that a run killed outright leaves it to the
// next start to settle as any other partial output.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(const std::filesystem::path& target, const process::LedgerPlace& partials = {})
      : path_(temporary_output_path(target)) {
    std::error_code ec;
    if (partials.book) listing_.emplace(*partials.book, partials.file, std::filesystem::absolute(path_, ec).lexically_normal());
  }
  // A scratch file of another name, removed the same way.
  struct AtPath {};
  TemporaryOutput(AtPath, std::filesystem::path path) : path_(std::move(path)) {}
  ~TemporaryOutput() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);  // before the listing ends
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<process::LedgerListing> listing_;
};

}  // namespace tavro::media_output

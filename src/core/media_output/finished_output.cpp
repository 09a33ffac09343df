/*
 * Decides whether a file FFmpeg has written may replace its target, and does the replacement. The
 * evidence is gathered in order of cost: first the text FFmpeg printed, then the file's size, then
 * an ffprobe run whose JSON must show the expected streams and a positive duration. Each check
 * answers an optional problem text, and put_in_place acts on it: a problem deletes the written
 * file and throws, no problem leads to the rename.
 */
#include "core/media_output/finished_output.h"
#include "base/text/text_forms.h"

#include "base/text/ascii.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

#include "base/json/json_types.h"

#include <unistd.h>

#include <array>

namespace tavro::media_output {

namespace fs = std::filesystem;

namespace {

// The "file:" prefix keeps FFmpeg's tools from reading a name with a colon as a protocol, or one
// with a leading dash as an option. If the absolute path cannot be formed, the path is used as
// given.
std::string file_arg(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return "file:" + (ec ? path : absolute).string();
}

}  // namespace

std::optional<std::string> ffmpeg_write_error(std::string_view ffmpeg_stderr) {
  // Kept in lower case because they are compared with a lowered copy of the line.
  static constexpr std::array<std::string_view, 10> kWriteFailures{
      "error writing trailer", "no space left on device", "disk quota exceeded", "file too large",
      "input/output error",    "error closing file",      "error muxing a packet", "av_interleaved_write_frame()",
      "error submitting a packet to the muxer", "read-only file system"};
  std::optional<std::string> last;
  std::size_t start = 0;
  while (start <= ffmpeg_stderr.size()) {
    std::size_t end = ffmpeg_stderr.find('\n', start);
    if (end == std::string_view::npos) end = ffmpeg_stderr.size();
    std::string_view line = text::trim_line(ffmpeg_stderr.substr(start, end - start));
    const std::string lower = text::ascii_lower(line);
    for (std::string_view word : kWriteFailures)
      if (lower.find(word) != std::string::npos) {
        // Overwrites an earlier match, so the last failing line wins, in its original case. One
        // matching phrase is enough for a line.
        last = std::string(line);
        break;
      }
    start = end + 1;
  }
  return last;
}

std::optional<std::string> probe_output_problem(process::ChildCommand ffprobe, const fs::path& file,
                                                ExpectedStreams expected) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) return "the output file is missing (" + ec.message() + ")";
  if (size == 0) return std::string("the output file is empty");
  // "-v error" limits standard error to real errors, whose last line is quoted if the probe fails.
  ffprobe.args({"-v", "error", "-show_entries", "format=duration:stream=codec_type", "-of", "json", file_arg(file)});
  process::ChildOutput out;
  try {
    out = process::run_to_completion(std::move(ffprobe));
  } catch (const process::ProcessError& e) {
    return std::string("the output could not be checked: ") + e.what();
  }
  const std::string unreadable = "the output file cannot be read as media";
  if (!out.status.success()) {
    std::string_view err = text::trim_line(out.err);
    if (auto nl = err.rfind('\n'); nl != std::string_view::npos) err = text::trim_line(err.substr(nl + 1));
    return err.empty() ? unreadable : unreadable + " (" + std::string(err) + ")";
  }
  // With exceptions turned off, malformed JSON gives a discarded value, which is no object and so
  // counts as unreadable.
  nlohmann::json doc = nlohmann::json::parse(out.out, nullptr, false);
  if (!doc.is_object()) return unreadable;
  bool video = false, audio = false;
  if (auto it = doc.find("streams"); it != doc.end() && it->is_array())
    for (const auto& s : *it) {
      const std::string type = s.is_object() ? s.value("codec_type", "") : "";
      video = video || type == "video";
      audio = audio || type == "audio";
    }
  if (expected.video && !video) return std::string("the output file holds no video stream");
  if (expected.audio && !audio) return std::string("the output file holds no audio stream");
  double duration = 0;
  if (auto f = doc.find("format"); f != doc.end() && f->is_object())
    if (auto d = f->find("duration"); d != f->end() && d->is_string()) {
      try {
        // ffprobe gives the duration as text. Text that is no number, such as "N/A", makes stod
        // throw; the duration then stays 0 and is refused below.
        duration = std::stod(d->get<std::string>());
      } catch (const std::exception&) {
      }
    }
  // Written as a negation so that NaN is refused along with zero and negative values.
  if (!(duration > 0)) return std::string("the output file has no duration");
  return std::nullopt;
}

namespace {

void put_in_place(const std::optional<std::string>& problem, const fs::path& written, const fs::path& target) {
  std::error_code ec;
  if (problem) {
    fs::remove(written, ec);
    throw OutputCheckError(*problem);
  }
  // The rename replaces an existing target in one step, provided both paths are on the same file
  // system; temporary_output_path gives a name in the target's own folder for that.
  fs::rename(written, target, ec);
  // The written file is kept here, and the flag tells the caller that the checks had passed.
  if (ec) throw OutputCheckError(ec.message(), true);
}

}  // namespace

void put_ffmpeg_output_in_place(process::ChildCommand ffprobe, std::string_view ffmpeg_stderr, const fs::path& written,
                                const fs::path& target, ExpectedStreams expected) {
  std::optional<std::string> problem = ffmpeg_write_error(ffmpeg_stderr);
  // ffprobe is started only when FFmpeg's own output shows no write error.
  if (!problem) problem = probe_output_problem(std::move(ffprobe), written, expected);
  put_in_place(problem, written, target);
}

void put_read_back_output_in_place(std::string_view ffmpeg_stderr, const fs::path& written, const fs::path& target) {
  put_in_place(ffmpeg_write_error(ffmpeg_stderr), written, target);
}

fs::path temporary_output_path(const fs::path& target) {
  const std::string name = target.filename().string();
  std::string stem = name, ext;
  // Splits at the last dot: "a.b.mp4" in process 42 becomes "a.b.partial-42.mp4". A name whose
  // only dot comes first, such as ".mp4", counts as all stem and gives ".mp4.partial-42".
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) stem = name.substr(0, dot), ext = name.substr(dot);
  if (stem.empty()) stem = "output";
  return target.parent_path() / (stem + ".partial-" + std::to_string(::getpid()) + ext);
}

}  // namespace tavro::media_output

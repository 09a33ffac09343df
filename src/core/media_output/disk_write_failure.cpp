/*
 * Finds a disk's refusal in FFmpeg's standard error by searching each line for a fixed set of
 * system messages, ignoring case. Both the yes-or-no test and the search for the last cause go
 * through cause_in, so they agree on what counts.
 */
#include "core/media_output/disk_write_failure.h"

#include "base/text/ascii.h"

#include <array>

namespace tavro::media_output {

namespace {

// The system's words for each refused write, as FFmpeg quotes them.
constexpr std::array<std::string_view, 5> kCauses{"No space left on device", "Disk quota exceeded", "File too large",
                                                  "Read-only file system", "Input/output error"};

std::optional<std::string_view> cause_in(std::string_view line) {
  const std::string lower = text::ascii_lower(line);
  // Returns the table's spelling, not the line's. The view points into kCauses and so stays valid
  // after `line` is gone.
  for (std::string_view cause : kCauses)
    if (lower.find(text::ascii_lower(cause)) != std::string::npos) return cause;
  return std::nullopt;
}

}  // namespace

bool is_disk_write_failure(std::string_view line) { return cause_in(line).has_value(); }

std::optional<std::string> disk_write_cause(std::string_view ffmpeg_stderr) {
  std::optional<std::string> last;
  std::size_t start = 0;
  while (start < ffmpeg_stderr.size()) {
    // Progress output ends in a bare carriage return, so both characters split lines; the empty
    // piece inside "\r\n" matches nothing.
    std::size_t end = ffmpeg_stderr.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = ffmpeg_stderr.size();
    if (auto cause = cause_in(ffmpeg_stderr.substr(start, end - start))) last = std::string(*cause);
    start = end + 1;
  }
  return last;
}

std::string could_not_write_text(std::string_view what, const std::filesystem::path& folder, std::string_view cause) {
  return "FFmpeg could not write " + std::string(what) + " in " + folder.string() + ": " + std::string(cause);
}

}  // namespace tavro::media_output

#include "core/media_output/child_failure_lines.h"
#include "base/text/text_forms.h"

#include "base/text/ascii.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tavro::media_output {

namespace {

bool starts_with_any(std::string_view lower, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return lower.starts_with(p); });
}

// Lines that describe the program, its inputs and its progress, never the cause of a failure.
bool is_noise(std::string_view raw, std::string_view lower) {
  if (starts_with_any(lower, {"ffmpeg version", "ffprobe version", "ffplay version", "built with", "configuration:",
                              "libavutil", "libavcodec", "libavformat", "libavdevice", "libavfilter", "libswscale",
                              "libswresample", "libpostproc", "input #", "output #", "metadata:", "duration:",
                              "stream #", "stream mapping", "press [q]", "frame=", "size=", "video:", "chapter #",
                              "side data:", "[tavro]"}))
    return true;
  // Indented "key : value" lines belong to the metadata blocks above.
  if (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t') && lower.find(" : ") != std::string_view::npos)
    return true;
  return false;
}

bool reports_error(std::string_view lower) {
  static constexpr std::array<std::string_view, 16> kWords{
      "error",     "failed",    "invalid",   "no such",   "not found",    "denied",       "no space", "unable",
      "cannot",    "could not", "exceeded",  "too large", "unsupported",  "out of memory", "killed",   "traceback"};
  return std::any_of(kWords.begin(), kWords.end(), [&](std::string_view w) { return lower.find(w) != std::string_view::npos; });
}

// Cuts `text` to at most `max` bytes without splitting a UTF-8 sequence, marking the cut.
std::string bounded(std::string text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t keep = max > 3 ? max - 3 : 0;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  text.resize(keep);
  return text + "...";
}

// "[avi @ 0x55d0c0a1b2c0] " before a library's line: the address means nothing to a reader.
std::string_view without_context(std::string_view line) {
  if (!line.starts_with('[')) return line;
  const std::size_t close = line.find("] ");
  if (close == std::string_view::npos || line.substr(0, close).find(" @ 0x") == std::string_view::npos) return line;
  return text::trim_line(line.substr(close + 2));
}

// Lines that say a run failed without saying why.
bool names_no_cause(std::string_view lower) {
  if (starts_with_any(lower, {"conversion failed", "last message repeated", "exiting normally"})) return true;
  // "Error initializing output stream 0:1 -- " with an empty cause after the dashes.
  return lower.ends_with("--");
}

}  // namespace

std::string cause_line(std::string_view stderr_text, std::size_t max_chars) {
  std::size_t end = stderr_text.size();
  while (end > 0) {
    std::size_t start = stderr_text.find_last_of("\r\n", end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view raw = stderr_text.substr(start, end - start);
    end = start > 0 ? start - 1 : 0;
    std::string_view line = without_context(text::trim_line(raw));
    if (line.empty()) continue;
    const std::string lower = text::ascii_lower(line);
    if (is_noise(raw, lower) || !reports_error(lower) || names_no_cause(lower)) continue;
    return bounded(std::string(line), max_chars);
  }
  return {};
}

std::string decisive_lines(std::string_view stderr_text, std::size_t max_chars) {
  std::vector<std::string_view> kept;
  std::vector<bool> error;
  std::size_t start = 0;
  while (start < stderr_text.size()) {
    std::size_t end = stderr_text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = stderr_text.size();
    std::string_view raw = stderr_text.substr(start, end - start);
    std::string_view line = text::trim_line(raw);
    start = end + 1;
    if (line.empty()) continue;
    const std::string lower = text::ascii_lower(line);
    if (is_noise(raw, lower)) continue;
    kept.push_back(line);
    error.push_back(reports_error(lower));
  }
  // Choose from the end: error lines first, then the others, while they fit.
  std::vector<bool> chosen(kept.size(), false);
  std::size_t used = 0;
  auto take = [&](bool errors) {
    for (std::size_t i = kept.size(); i-- > 0;) {
      if (chosen[i] || error[i] != errors) continue;
      if (used > 0 && used + kept[i].size() + 3 > max_chars) return;
      chosen[i] = true;
      used += kept[i].size() + 3;
    }
  };
  take(true);
  take(false);
  std::string out;
  auto append = [&](bool errors) {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (!chosen[i] || error[i] != errors) continue;
      if (!out.empty()) out += " | ";
      out += kept[i];
    }
  };
  append(true);
  append(false);
  return bounded(std::move(out), max_chars);
}

}  // namespace tavro::media_output

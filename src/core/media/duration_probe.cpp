/*
 * Finds a duration by running ffprobe, and finally FFmpeg, until one answer is a positive number.
 * Each attempt returns an empty optional on failure instead of throwing, which is what lets
 * probe_media_duration_seconds simply try the next one. The two text parsers start no process, so
 * their rules can be exercised on plain strings.
 */
#include "core/media/duration_probe.h"
#include "base/text/utf8.h"

#include "core/media/media_tools.h"
#include "base/text/text_forms.h"
#include "platform/process/run_to_completion.h"
#include "core/media/media_error.h"

#include <vector>

namespace tavro::media {

namespace {

std::optional<double> run_value_probe(const MediaHost* app, std::vector<std::string> args) {
  process::ChildCommand cmd = ffprobe_command(app);
  cmd.args(args);
  try {
    auto out = process::run_to_completion(cmd);
    if (!out.status.success()) return std::nullopt;
    return duration_from_probe_value(out.out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> probe_args(bool deep, std::vector<std::string> selection, const std::string& path) {
  std::vector<std::string> args{"-v", "error"};
  // Raises both limits together: 100M is 100 seconds for -analyzeduration, which counts
  // microseconds, and 100 million bytes for -probesize.
  if (deep) args.insert(args.end(), {"-analyzeduration", "100M", "-probesize", "100M"});
  args.insert(args.end(), selection.begin(), selection.end());
  // Drops section wrappers and keys so that the output is the bare value duration_from_probe_value
  // expects.
  args.insert(args.end(), {"-of", "default=noprint_wrappers=1:nokey=1", media_file_arg(path)});
  return args;
}

}  // namespace

std::optional<double> duration_from_probe_value(std::string_view stdout_text) {
  if (text::utf8_error(stdout_text)) return std::nullopt;
  std::string text = text::trim(stdout_text);
  if (text.empty() || text == "N/A") return std::nullopt;
  auto v = text::parse_decimal(text);
  // Written as a negated comparison so that NaN is rejected along with zero and negative numbers.
  if (!v || !(*v > 0)) return std::nullopt;
  return v;
}

std::optional<double> duration_from_banner(std::string_view stderr_text) {
  std::string text = text::lossy_utf8(stderr_text);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Advanced before any continue below, so a skipped line cannot be read again. On a last line
    // without a newline this passes the end and stops the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto at = line.find("Duration:");
    if (at == std::string::npos) continue;
    // Skips the 9 characters of "Duration:". From "Duration: 00:01:02.50, start: 0.00" the cut at
    // the comma leaves "00:01:02.50", which becomes 0 * 3600 + 1 * 60 + 2.5 = 62.5 seconds.
    std::string value = text::trim(line.substr(at + 9));
    value = text::trim(value.substr(0, value.find(',')));
    if (value == "N/A") continue;
    std::vector<std::string> parts;
    for (std::size_t p = 0;;) {
      auto colon = value.find(':', p);
      parts.push_back(value.substr(p, colon == std::string::npos ? std::string::npos : colon - p));
      if (colon == std::string::npos) break;
      p = colon + 1;
    }
    if (parts.size() != 3) continue;
    double fields[3];
    for (int i = 0; i < 3; ++i) {
      auto v = text::parse_decimal(parts[static_cast<std::size_t>(i)]);
      // A three-part value with an unreadable field ends the search, whereas "N/A", another number
      // of parts or a total of zero moves on to later lines.
      if (!v) return std::nullopt;
      fields[i] = *v;
    }
    double seconds = fields[0] * 3600 + fields[1] * 60 + fields[2];
    if (seconds > 0) return seconds;
  }
  return std::nullopt;
}

std::optional<double> probe_format_duration(const MediaHost* app, const std::string& file_path, bool deep) {
  return run_value_probe(app, probe_args(deep, {"-show_entries", "format=duration"}, file_path));
}

std::optional<double> probe_stream_duration(const MediaHost* app, const std::string& file_path, bool deep) {
  return run_value_probe(app,
                         probe_args(deep, {"-select_streams", "v:0", "-show_entries", "stream=duration"}, file_path));
}

std::optional<double> probe_duration_from_ffmpeg_banner(const MediaHost* app, const std::string& file_path) {
  process::ChildCommand cmd = ffmpeg_command(app).time_limit(kProbeTimeLimit);
  // With no output file FFmpeg prints the input's details to standard error and exits with an
  // error, so the exit status is deliberately not checked here. -hide_banner drops the build
  // information but not the "Duration:" line.
  cmd.args({"-nostdin", "-hide_banner", "-i", media_file_arg(file_path)}).stdout_stream(process::Stdio::null());
  try {
    return duration_from_banner(process::run_to_completion(cmd).err);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void refuse_blank_media_path(const std::string& file_path) {
  if (text::trim(file_path).empty()) throw MediaError("empty path");
}

double probe_media_duration_seconds(const MediaHost* app, const std::string& file_path) {
  refuse_blank_media_path(file_path);
  // A returned value is already known to be positive, so the first hit wins and later children are
  // not started. The container is asked before the video stream, each with the default limits and
  // then the raised ones; a file without video gets nothing from the stream attempts and falls
  // through to the banner.
  if (auto v = probe_format_duration(app, file_path, false)) return *v;
  if (auto v = probe_format_duration(app, file_path, true)) return *v;
  if (auto v = probe_stream_duration(app, file_path, false)) return *v;
  if (auto v = probe_stream_duration(app, file_path, true)) return *v;
  if (auto v = probe_duration_from_ffmpeg_banner(app, file_path)) return *v;
  throw MediaError("could not probe media duration");
}

}  // namespace tavro::media

/*
 * One ffprobe document feeds both the display facts and the raw JSON text. ffprobe_document_output
 * gets it, from the host's kept answers where possible, and its two callers check the exit status
 * and then the encoding before they use the text. build_media_info works from the text alone, so
 * it needs neither a file nor a host. The write functions turn the finished records into JSON,
 * with the tracks written separately from the other facts.
 */
#include "core/media/media_info.h"
#include "base/text/ascii.h"
#include "base/text/utf8.h"

#include "core/media/media_tools.h"
#include "base/text/text_forms.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"
#include "core/media/media_error.h"

#include <cmath>
#include <limits>

namespace tavro::media {

namespace {


// With "-v quiet" ffprobe prints no diagnostics, which is why the failure texts for a bad exit
// carry no detail.
process::ChildCommand ffprobe_document_command(const MediaHost* app, const std::string& file_path) {
  process::ChildCommand cmd = ffprobe_command(app);
  cmd.args({"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", media_file_arg(file_path)});
  return cmd;
}

// A number read the way the media facts read ffprobe's texts: a decimal with an optional
// fraction and exponent, infinity and NaN words included.
double number_or(const std::optional<std::string>& text, double fallback) {
  // Text that cannot be read counts the same as text that is missing.
  if (!text) return fallback;
  auto v = text::parse_decimal(*text);
  return v ? *v : fallback;
}

// Only a fraction with exactly one slash counts: "30000/1001" gives about 29.97, while "25" and
// "1/2/3" give 0.
double frame_rate(const FfprobeStream& video) {
  if (!video.r_frame_rate) return 0;
  const std::string& text = *video.r_frame_rate;
  auto slash = text.find('/');
  if (slash == std::string::npos || text.find('/', slash + 1) != std::string::npos) return 0;
  auto num = text::parse_decimal(std::string_view(text).substr(0, slash));
  auto den = text::parse_decimal(std::string_view(text).substr(slash + 1));
  // An unreadable numerator becomes 0 and an unreadable denominator 1. A zero denominator answers
  // 0, so "0/0" yields neither NaN nor infinity.
  double n = num ? *num : 0, d = den ? *den : 1;
  return d == 0 ? 0 : n / d;
}

// Converting a double outside the target's range is undefined in C++, so the limits are handled
// before the cast. NaN and negative values give 0, infinity gives the largest value, and fractions
// are dropped.
std::uint32_t clamp_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

// Short numbers are padded but long ones are not cut, so 100 hours stays "100".
std::string two_digits(std::uint32_t v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

std::string upper(const std::string& text) {
  // Codec and container names are ASCII; other characters pass unchanged.
  std::string out = text;
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool blank(const std::string& text) { return text::trim(text).empty(); }

// The entry of the comma-separated format names that is the file's extension, else the first.
std::string container_name(const std::string& format_names, std::string_view file_path) {
  const std::string first = format_names.substr(0, format_names.find(','));
  const auto dot = file_path.rfind('.');
  const auto slash = file_path.find_last_of('/');
  // A dot before the last slash belongs to a folder, as in "my.clips/take", and such a file has no
  // extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return first;
  const std::string extension = text::ascii_lower(file_path.substr(dot + 1));
  std::size_t start = 0;
  // For "mov,mp4,m4a" and "clip.MP4", the entry at 0 is "mov" and the next, at 4, is "mp4", which
  // matches. The start may equal the size when the list ends in a comma, and substr allows that.
  while (start <= format_names.size()) {
    const auto comma = format_names.find(',', start);
    const std::string name = format_names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Without the first test, a file name ending in a dot could match an empty entry.
    if (!extension.empty() && name == extension) return name;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return first;
}

// A text tag of the stream; "und" (the container's word for an unknown language) counts as none.
std::optional<std::string> tag(const FfprobeStream& stream, const char* key) {
  auto it = stream.tags.find(key);
  if (it == stream.tags.end() || blank(it->second) || it->second == "und") return std::nullopt;
  return it->second;
}

nlohmann::ordered_json number_or_null(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

}  // namespace

// A video stream is the one thing the document must contain. Missing sizes, rates and names fall
// back to zeros or to words such as "unknown".
MediaInfo build_media_info(std::string_view ffprobe_json, std::string_view file_path) {
  FfprobeOutput doc;
  try {
    doc = parse_ffprobe_output(ffprobe_json);
  } catch (const std::exception& e) {
    throw MediaError(std::string("Failed to parse JSON: ") + e.what());
  }
  const FfprobeStream* video = first_stream(doc, "video");
  if (!video) throw MediaError("No video stream found");
  const FfprobeStream* audio = first_stream(doc, "audio");

  const double fps = frame_rate(*video);
  const double duration = number_or(doc.format.duration, 0);
  const unsigned long long size = doc.format.size ? text::parse_u64(*doc.format.size).value_or(0) : 0;
  const std::uint32_t width = video->width.value_or(0), height = video->height.value_or(0);
  const std::string codec_name = blank(video->codec_name) ? "unknown" : video->codec_name;

  MediaInfo info;
  info.resolution = std::to_string(width) + "x" + std::to_string(height);
  info.frame_rate = text::fixed_decimals(fps, 2) + " fps";
  {
    // For 3725.9 seconds the hours are 1, the remaining 125.9 seconds give 2 minutes, and 5.9 is
    // cut to 5: "01:02:05". Fractions are dropped, not rounded, so no part can reach 60. For an
    // infinite duration fmod gives NaN, which clamp_u32 turns into 0.
    std::uint32_t h = clamp_u32(std::floor(duration / 3600));
    std::uint32_t m = clamp_u32(std::floor(std::fmod(duration, 3600) / 60));
    std::uint32_t s = clamp_u32(std::floor(std::fmod(duration, 60)));
    info.duration = two_digits(h) + ":" + two_digits(m) + ":" + two_digits(s);
  }
  info.codec = upper(codec_name);
  if (!doc.format.bit_rate) {
    info.bitrate = "Unknown";
  } else {
    // Only an absent bit rate is "Unknown"; one that cannot be read counts as 0.
    double bits = static_cast<double>(text::parse_u64(*doc.format.bit_rate).value_or(0));
    // Rates use decimal units, and the limit itself stays in the smaller one: 1,000,000 gives
    // "1000 kbps" and 1,500,000 gives "1.50 Mbps".
    info.bitrate = bits <= 1'000'000 ? text::fixed_decimals(bits / 1000, 0) + " kbps" : text::fixed_decimals(bits / 1'000'000, 2) + " Mbps";
  }
  if (!audio) info.audio_codec = "None";
  else if (blank(audio->codec_name)) info.audio_codec = "UNKNOWN";
  else info.audio_codec = upper(audio->codec_name);
  // Sizes use binary units, so exactly 1,073,741,824 bytes is still "1024.00 MB" and larger files
  // are shown in GB.
  info.file_size = size <= 1'073'741'824ull ? text::fixed_decimals(static_cast<double>(size) / 1'048'576, 2) + " MB"
                                            : text::fixed_decimals(static_cast<double>(size) / 1'073'741'824, 2) + " GB";
  info.container = upper(container_name(doc.format.format_name.value_or("Unknown"), file_path));
  for (const FfprobeStream& stream : doc.streams) {
    // Video and other streams are left out, and the tracks keep the document's order.
    if (stream.codec_type != "audio" && stream.codec_type != "subtitle") continue;
    MediaTrack track;
    track.type = stream.codec_type;
    track.codec = blank(stream.codec_name) ? "UNKNOWN" : upper(stream.codec_name);
    track.language = tag(stream, "language");
    track.title = tag(stream, "title");
    if (stream.codec_type == "audio") track.channels = stream.channels;
    info.tracks.push_back(std::move(track));
  }
  // The raw record keeps unrounded numbers and the codec name in its original case. It is filled
  // by position, so the order must match the fields of MediaInfoRaw.
  info.raw = MediaInfoRaw{width, height, fps, duration, codec_name, video->pix_fmt.value_or("")};
  return info;
}

process::ChildOutput ffprobe_document_output(const MediaHost* app, const std::string& file_path) {
  // Without a host there is nowhere to keep answers, so ffprobe runs on each call.
  if (!app) return process::run_to_completion(ffprobe_document_command(app, file_path));
  std::optional<process::ChildOutput> run;
  std::optional<std::string> text = app->probe_answers.answer(file_path, [&]() -> std::optional<std::string> {
    run = process::run_to_completion(ffprobe_document_command(app, file_path));
    // Returning nothing marks the run as not worth keeping. The run variable still holds its
    // output and exit status for the caller.
    if (!run->status.success() || text::utf8_error(run->out)) return std::nullopt;
    return run->out;
  });
  // The variable is set only if the callback ran. Otherwise the text must be a kept answer, which
  // is what allows it to be dereferenced below.
  if (run) return std::move(*run);
  process::ChildOutput kept;
  // Callers look at the exit status first, so a kept answer has to present itself as a successful
  // run.
  kept.status.code = 0;
  kept.out = std::move(*text);
  return kept;
}

MediaInfo probe_media_info(const MediaHost* app, const std::string& file_path) {
  process::ChildOutput out;
  try {
    out = ffprobe_document_output(app, file_path);
  } catch (const process::ProcessError& e) {
    throw MediaError(std::string("Failed to execute ffprobe: ") + e.what());
  }
  if (!out.status.success()) throw MediaError("ffprobe command failed");
  // The encoding is tested before parsing so that bad bytes get their own message and are not
  // reported as broken JSON.
  if (auto fault = text::utf8_error(out.out)) throw MediaError("Failed to parse ffprobe output: " + *fault);
  return build_media_info(out.out, file_path);
}

// The document is returned whole and unparsed, so this also serves files without a video stream,
// which probe_media_info rejects.
std::string run_ffprobe_json(const MediaHost* app, const std::string& file_path) {
  process::ChildOutput out;
  try {
    out = ffprobe_document_output(app, file_path);
  } catch (const process::ProcessError& e) {
    throw MediaError(std::string("Failed to execute ffprobe: ") + e.what());
  }
  if (!out.status.success()) throw MediaError("ffprobe failed for " + file_path);
  if (auto fault = text::utf8_error(out.out)) throw MediaError("Invalid ffprobe output: " + *fault);
  return out.out;
}

nlohmann::ordered_json write_media_info_raw(const MediaInfoRaw& raw) {
  nlohmann::ordered_json j;
  j["width"] = raw.width;
  j["height"] = raw.height;
  j["fps"] = number_or_null(raw.fps);
  j["duration_seconds"] = number_or_null(raw.duration_seconds);
  j["codec_name"] = raw.codec_name;
  j["pixel_format"] = raw.pixel_format;
  return j;
}

nlohmann::ordered_json write_media_tracks(const std::vector<MediaTrack>& tracks) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const MediaTrack& track : tracks) {
    nlohmann::ordered_json j;
    j["type"] = track.type;
    j["codec"] = track.codec;
    // Absent values leave their key out instead of writing null.
    if (track.language) j["language"] = *track.language;
    if (track.title) j["title"] = *track.title;
    if (track.channels) j["channels"] = *track.channels;
    list.push_back(std::move(j));
  }
  return list;
}

// The tracks are not part of this object; write_media_tracks writes them. The ordered JSON type
// keeps insertion order, so moving a line here changes the order of the keys.
nlohmann::ordered_json write_media_info(const MediaInfo& info) {
  nlohmann::ordered_json j;
  j["resolution"] = info.resolution;
  j["frameRate"] = info.frame_rate;
  j["duration"] = info.duration;
  j["codec"] = info.codec;
  j["bitrate"] = info.bitrate;
  j["audioCodec"] = info.audio_codec;
  j["fileSize"] = info.file_size;
  j["container"] = info.container;
  j["raw"] = write_media_info_raw(info.raw);
  return j;
}

}  // namespace tavro::media

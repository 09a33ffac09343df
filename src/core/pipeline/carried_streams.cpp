/*
 * Lists a source's streams with one ffprobe run and decides what an output can take of them. The
 * list from probe_source_streams is the input of plan_carried_streams, which sorts streams into
 * carried, converted and left out, and of sound_replaced_by_opus, which also accepts the empty
 * optional of a failed probe. The container is judged by the output's extension alone, without
 * regard to case; the file itself is not opened. No state is kept between calls.
 */
#include "core/pipeline/carried_streams.h"

#include "base/text/ascii.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

#include "base/json/json_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace tavro::pipeline {

namespace fs = std::filesystem;

namespace {

std::string lower_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  // Drops the dot that extension() includes: "clip.MKV" gives "mkv". A name without an extension
  // gives an empty string, which matches no container below.
  if (!ext.empty()) ext.erase(0, 1);
  return text::ascii_lower(ext);
}

// Subtitle codecs that FFmpeg decodes to text, so that a text encoder can write them again.
bool is_text_subtitle(std::string_view codec) {
  // Names are compared exactly. The array size must follow the list: a larger number would leave
  // empty entries at the end, and a stream without a codec name would then count as text.
  static constexpr std::array<std::string_view, 17> kText = {
      "subrip", "srt",  "ass",      "ssa",   "mov_text", "webvtt",   "text",    "microdvd", "subviewer",
      "subviewer1", "sami", "realtext", "jacosub", "mpl2", "pjs", "vplayer", "stl"};
  return std::find(kText.begin(), kText.end(), codec) != kText.end();
}

std::string describe(const SourceStream& s) {
  std::string text = s.kind + " stream " + std::to_string(s.index) + " (" + (s.codec.empty() ? "unknown" : s.codec);
  if (!s.language.empty()) text += ", " + s.language;
  return text + ")";
}

}  // namespace

std::optional<std::vector<SourceStream>> probe_source_streams(const MediaTools& tools, const fs::path& source) {
  process::ChildCommand probe = tools.ffprobe_command();
  probe.args({"-v", "error", "-show_entries", "stream=index,codec_type,codec_name:stream_tags=language", "-of", "json",
              ffmpeg_file_arg(source)});
  // A child that cannot start, a failing exit, broken JSON and a field of the wrong type all end
  // as nullopt. A readable answer without "streams" gives an empty list instead, so callers can
  // tell the two apart.
  try {
    process::ChildOutput out = process::run_to_completion(std::move(probe));
    if (!out.status.success()) return std::nullopt;
    const nlohmann::json doc = nlohmann::json::parse(out.out);
    std::vector<SourceStream> streams;
    for (const auto& s : doc.value("streams", nlohmann::json::array())) {
      SourceStream stream;
      stream.index = s.value("index", 0);
      stream.kind = s.value("codec_type", "");
      stream.codec = s.value("codec_name", "");
      // The check for "tags" comes first because operator[] on a const JSON object needs the key
      // to exist.
      if (s.contains("tags") && s["tags"].is_object()) stream.language = s["tags"].value("language", "");
      streams.push_back(std::move(stream));
    }
    return streams;
  } catch (const process::ProcessError&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// For an MP4 and a source with aac as 1, subrip as 2 and hdmv_pgs_subtitle as 3, audio is {1},
// subtitles {2}, subtitle_converted {true}, text_codec "mov_text", and stream 3 lands in left_out.
// Video, other kinds and discarded audio are passed over without an entry there.
CarriedStreams plan_carried_streams(const std::vector<SourceStream>& source, const fs::path& output,
                                    types::AudioMode mode) {
  const std::string ext = lower_extension(output);
  const bool matroska = ext == "mkv" || ext == "mka" || ext == "mk3d";
  const bool mp4_family = ext == "mp4" || ext == "m4v" || ext == "mov";
  const bool webm = ext == "webm";
  CarriedStreams carried;
  if (mp4_family) carried.text_codec = "mov_text";
  if (webm) carried.text_codec = "webvtt";
  for (const SourceStream& s : source) {
    if (s.kind == "audio" && mode != types::AudioMode::Discard) {
      carried.audio.push_back(s.index);
    } else if (s.kind == "subtitle") {
      const bool text = is_text_subtitle(s.codec);
      // Streams already in the container's own form are caught here first, so the conversion
      // branch below sees only text that must be rewritten.
      if (matroska || (webm && s.codec == "webvtt") || (mp4_family && s.codec == "mov_text")) {
        carried.subtitles.push_back(s.index);
        carried.subtitle_converted.push_back(false);
      } else if ((mp4_family || webm) && text) {
        // Both vectors grow together in each branch: entry i of one describes entry i of the
        // other.
        carried.subtitles.push_back(s.index);
        carried.subtitle_converted.push_back(true);
      } else {
        carried.left_out.push_back(describe(s));
      }
    }
  }
  // text_codec was set from the container before any stream was seen. An MP4 whose subtitles are
  // all mov_text converts nothing, so the name is cleared again.
  if (std::find(carried.subtitle_converted.begin(), carried.subtitle_converted.end(), true) ==
      carried.subtitle_converted.end())
    carried.text_codec.clear();
  return carried;
}

bool holds_only_opus_or_vorbis(const fs::path& output) { return lower_extension(output) == "webm"; }

std::optional<std::string> sound_replaced_by_opus(const std::optional<std::vector<SourceStream>>& source,
                                                  types::AudioMode mode) {
  if (!source) return std::string("unknown");
  std::vector<std::string> replaced;
  for (const SourceStream& s : *source) {
    if (s.kind != "audio") continue;
    // Transcode encodes everything anew, so even Opus and Vorbis are listed then.
    if (mode != types::AudioMode::Transcode && (s.codec == "opus" || s.codec == "vorbis")) continue;
    const std::string codec = s.codec.empty() ? "unknown" : s.codec;
    // Each codec is named once, in order of first appearance: aac, ac3, aac gives "aac, ac3".
    if (std::find(replaced.begin(), replaced.end(), codec) == replaced.end()) replaced.push_back(codec);
  }
  if (replaced.empty()) return std::nullopt;
  std::string text;
  for (const std::string& codec : replaced) text += (text.empty() ? "" : ", ") + codec;
  return text;
}

bool container_keeps_negative_times(const fs::path& output) {
  const std::string ext = lower_extension(output);
  return ext == "mkv" || ext == "mka" || ext == "mk3d" || ext == "webm";
}

// m4a counts here, while plan_carried_streams does not treat it as MP4 and leaves its subtitles
// out.
bool container_marks_priming(const fs::path& output) {
  const std::string ext = lower_extension(output);
  return ext == "mp4" || ext == "m4v" || ext == "m4a" || ext == "mov";
}

}  // namespace tavro::pipeline

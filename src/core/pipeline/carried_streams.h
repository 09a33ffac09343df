// Which of a source's sound and subtitle streams a finished output takes, and in which form: the
// encoding child writes video only, so the re-mux brings back every audio stream (the first one
// first and marked default) and the subtitles the output's container can hold.
#pragma once

#include "core/pipeline/media_tools.h"
#include "types/resource_limits.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavro::pipeline {

// One stream of the source as ffprobe lists it.
struct SourceStream {
  int index = 0;
  std::string kind;   // "video", "audio", "subtitle", ...
  std::string codec;  // "aac", "subrip", "hdmv_pgs_subtitle", ...
  std::string language;
};

// The source's streams; nothing when ffprobe cannot read it.
std::optional<std::vector<SourceStream>> probe_source_streams(const MediaTools& tools,
                                                              const std::filesystem::path& source);

struct CarriedStreams {
  std::vector<int> audio;                 // source indexes, in source order
  std::vector<int> subtitles;             // source indexes, in source order
  std::vector<bool> subtitle_converted;   // per entry of `subtitles`: written as `text_codec`
  std::string text_codec;                 // "mov_text", "webvtt"; empty when nothing is converted
  std::vector<std::string> left_out;      // "subtitle stream 3 (hdmv_pgs_subtitle, eng)"
};

// Matroska takes every subtitle as it is; MP4, M4V and MOV take text subtitles as mov_text; WebM
// takes text subtitles as WebVTT; other containers take none. Audio streams are taken unless
// `mode` discards them.
CarriedStreams plan_carried_streams(const std::vector<SourceStream>& source, const std::filesystem::path& output,
                                    types::AudioMode mode);

// Whether the output's container (WebM) holds no sound but Opus and Vorbis.
bool holds_only_opus_or_vorbis(const std::filesystem::path& output);

// For such a container: the codecs of the source's sound that go in as Opus, joined by ", " ("aac"):
// every one but Opus and Vorbis, and with Transcode every one; "unknown" when the source could not
// be probed. Nothing when the sound goes in as it is.
std::optional<std::string> sound_replaced_by_opus(const std::optional<std::vector<SourceStream>>& source,
                                                  types::AudioMode mode);

// Whether the output's container keeps no edit list, so that the first audio packet's encoder
// delay (a negative time) would shift the whole file if FFmpeg moved every start to zero.
bool container_keeps_negative_times(const std::filesystem::path& output);

// Whether the output's container (MP4, M4V, M4A, MOV) marks an audio encoder's priming with an edit
// list, so that its sound may begin before the video's first frame and readers still start at 0.
bool container_marks_priming(const std::filesystem::path& output);

}  // namespace tavro::pipeline

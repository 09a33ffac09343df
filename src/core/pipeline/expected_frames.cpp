#include "core/pipeline/expected_frames.h"

#include "base/json/json_types.h"
#include "base/text/text_forms.h"
#include "core/pipeline/codec_owners.h"
#include "core/pipeline/ffmpeg_libraries.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

#include <algorithm>
#include <cmath>

namespace tavro::pipeline {

namespace {

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_rate(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto num = text::parse_decimal(text.substr(0, slash)), den = text::parse_decimal(text.substr(slash + 1));
  if (!num || !den || *num <= 0 || *den <= 0 || *num != std::floor(*num) || *den != std::floor(*den)) return std::nullopt;
  return std::make_pair(static_cast<std::uint64_t>(*num), static_cast<std::uint64_t>(*den));
}

// "HH:MM:SS.fraction", as Matroska keeps a stream's duration in its tags.
std::optional<double> parse_clock(const std::string& text) {
  const auto first = text.find(':'), second = text.find(':', first == std::string::npos ? 0 : first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  const auto h = text::parse_decimal(text.substr(0, first)), m = text::parse_decimal(text.substr(first + 1, second - first - 1)),
             s = text::parse_decimal(text.substr(second + 1));
  if (!h || !m || !s) return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

std::optional<double> number_member(const nlohmann::json& object, const char* key) {
  if (!object.contains(key) || !object[key].is_string()) return std::nullopt;
  return text::parse_decimal(object[key].get<std::string>());
}

}  // namespace

namespace {

// Video packets read for the stream's first time, and packets read in all.
constexpr int kStartVideoPackets = 16;
constexpr int kStartPacketsAtMost = 512;

// The earliest time of the first video packets of stream `index` (seconds; nothing is decoded).
// Matroska states a stream's length as the time its last frame ends, counted from the file's
// start: a video that starts late (after the sound, or behind an encoder's delay) holds that much
// less.
std::optional<double> first_video_time(const FfmpegApi* av, AVFormatContext* ctx, int index) {
  const Packet packet = new_packet(av);
  if (!packet) return std::nullopt;
  const AVStream* st = ctx->streams[index];
  std::optional<std::int64_t> first;
  for (int read = 0, seen = 0; read < kStartPacketsAtMost && seen < kStartVideoPackets && av->av_read_frame(ctx, packet.get()) >= 0;
       ++read) {
    if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
      first = first ? std::min(*first, packet->pts) : packet->pts;
      ++seen;
    }
    av->av_packet_unref(packet.get());
  }
  if (!first || st->time_base.den <= 0) return std::nullopt;
  return static_cast<double>(*first) * st->time_base.num / st->time_base.den;
}

// The count from the container's header, read in this process (the header only: nothing is
// decoded). Nothing unless the header states both rates and a count or a length: what ffprobe
// would add to them it works out by decoding, and only for what the header left unset, so a
// header that states them answers as ffprobe would.
std::optional<InputVideoFrames> header_video_frames(const std::filesystem::path& input) {
  const InputHeader header = open_input_header(input);
  if (!header) return std::nullopt;
  const FfmpegApi* av = header.get_deleter().av;
  AVFormatContext* ctx = header.get();
  std::optional<InputVideoFrames> facts;
  const AVStream* st = nullptr;
  for (unsigned i = 0; i < ctx->nb_streams && !st; ++i)
    if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) st = ctx->streams[i];
  const bool noheader = (ctx->ctx_flags & AVFMTCTX_NOHEADER) != 0;
  if (st && !noheader && st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0 && st->avg_frame_rate.num > 0 &&
      st->avg_frame_rate.den > 0) {
    const AVRational rate = st->r_frame_rate, average = st->avg_frame_rate;
    InputVideoFrames f;
    f.rate_num = static_cast<std::uint64_t>(rate.num);
    f.rate_den = static_cast<std::uint64_t>(rate.den);
    std::optional<double> seconds;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.den > 0)
      seconds = static_cast<double>(st->duration) * st->time_base.num / st->time_base.den;
    else if (const AVDictionaryEntry* tag = av->av_dict_get(st->metadata, "DURATION", nullptr, 0)) {
      seconds = parse_clock(tag->value);
      if (const auto start = seconds ? first_video_time(av, ctx, st->index) : std::nullopt; start && *start > 0)
        *seconds -= *start;
    }
    if (static_cast<std::uint64_t>(rate.num) * static_cast<std::uint64_t>(average.den) !=
        static_cast<std::uint64_t>(average.num) * static_cast<std::uint64_t>(rate.den)) {
      facts = InputVideoFrames{};  // a variable rate: known, and no count to expect
    } else if (st->nb_frames > 0) {
      f.frames = static_cast<std::uint64_t>(st->nb_frames);
      facts = f;
    } else if (seconds && *seconds > 0) {
      f.frames = static_cast<std::uint64_t>(std::llround(*seconds * static_cast<double>(f.rate_num) / static_cast<double>(f.rate_den)));
      if (f.frames > 0) facts = f;
    }
  }
  return facts;
}

// The same from ffprobe, which works out what the header leaves unset.
std::optional<InputVideoFrames> probed_video_frames(const MediaTools& tools, const std::filesystem::path& input) {
  process::ChildCommand cmd = tools.ffprobe_command();
  cmd.args({"-v", "error", "-select_streams", "v:0", "-show_entries",
            "stream=nb_frames,duration,start_time,r_frame_rate,avg_frame_rate:stream_tags=DURATION", "-of", "json",
            ffmpeg_file_arg(input)});
  cmd.stdin_stream(process::Stdio::null());
  process::ChildOutput out;
  try {
    out = process::run_to_completion(std::move(cmd));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!out.status.success()) return std::nullopt;
  const auto doc = nlohmann::json::parse(out.out, nullptr, false);
  if (!doc.is_object() || !doc.contains("streams") || !doc["streams"].is_array() || doc["streams"].empty()) return std::nullopt;
  const auto& s = doc["streams"][0];
  if (!s.is_object()) return std::nullopt;
  const auto rate = parse_rate(s.value("r_frame_rate", ""));
  const auto average = parse_rate(s.value("avg_frame_rate", ""));
  // A variable rate gives no count to expect.
  if (!rate || !average || rate->first * average->second != average->first * rate->second) return std::nullopt;
  InputVideoFrames facts;
  facts.rate_num = rate->first;
  facts.rate_den = rate->second;
  if (auto n = number_member(s, "nb_frames"); n && *n > 0) {
    facts.frames = static_cast<std::uint64_t>(*n);
    return facts;
  }
  std::optional<double> seconds = number_member(s, "duration");
  if (!seconds && s.contains("tags") && s["tags"].is_object() && s["tags"].contains("DURATION") && s["tags"]["DURATION"].is_string()) {
    // The tag is the time the last frame ends, as in the header's case.
    seconds = parse_clock(s["tags"]["DURATION"].get<std::string>());
    if (const auto start = number_member(s, "start_time"); seconds && start && *start > 0) *seconds -= *start;
  }
  if (!seconds || !(*seconds > 0)) return std::nullopt;
  facts.frames = static_cast<std::uint64_t>(
      std::llround(*seconds * static_cast<double>(facts.rate_num) / static_cast<double>(facts.rate_den)));
  return facts.frames > 0 ? std::optional(facts) : std::nullopt;
}

}  // namespace

std::optional<InputVideoFrames> probe_input_video_frames(const MediaTools& tools, const std::filesystem::path& input) {
  if (auto facts = header_video_frames(input)) {
    if (facts->frames == 0) return std::nullopt;  // a variable rate
    return facts;
  }
  return probed_video_frames(tools, input);
}

std::uint64_t expected_output_frames(const InputVideoFrames& input, const Y4mHeader& output) {
  if (input.rate_num == 0 || output.rate_den == 0) return input.frames;
  // frames x (output rate / input rate)
  const long double ratio = static_cast<long double>(output.rate_num) * input.rate_den /
                            (static_cast<long double>(output.rate_den) * input.rate_num);
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(input.frames * ratio)));
}

bool is_short_output(std::uint64_t delivered, std::uint64_t expected, const InputVideoFrames& input,
                     const Y4mHeader& output) {
  const double ratio = input.rate_num == 0 || output.rate_den == 0
                           ? 1.0
                           : static_cast<double>(output.rate_num) * static_cast<double>(input.rate_den) /
                                 (static_cast<double>(output.rate_den) * static_cast<double>(input.rate_num));
  const auto slack = static_cast<std::uint64_t>(2 * std::ceil(std::max(1.0, ratio)));
  return delivered + slack < expected;
}

}  // namespace tavro::pipeline

/*
 * Works out where a stopped run can be taken up again, cuts the rest of the source into a clip,
 * and later joins the finished pieces into one output. cut_resume_tail counts the partial's
 * frames, compares the two frame rates through frame_ratio and lets resume_point choose the seam;
 * the kept_frames it returns is the count at which the partial has to end in the join. The job on
 * the clip runs between cut_resume_tail and join_resumed_output. The reading helpers report
 * trouble as zero or empty values, and the cut and join turn trouble into exceptions with their
 * own prefix.
 */
#include "core/jobs/resume_frames.h"

#include "base/text/utf8.h"
#include "base/text/text_forms.h"
#include "core/media_output/child_failure_lines.h"
#include "core/media_output/container_video_options.h"
#include "core/media_output/finished_output.h"
#include "core/pipeline/audio_remux.h"
#include "core/pipeline/ffmpeg_params_sanitizer.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

#include "base/json/json_types.h"

#include <cmath>
#include <numeric>
#include <stdexcept>

namespace tavro::jobs {

namespace fs = std::filesystem;

namespace {

// Standard input is closed off so that a child cannot wait for, or swallow, input meant for this
// process.
process::ChildOutput run(process::ChildCommand command) {
  command.stdin_stream(process::Stdio::null());
  return process::run_to_completion(std::move(command));
}

// Prefers the telling lines of the child's error output; a child that printed none is described by
// its exit status, so the text after the prefix still names a cause.
std::string failure_of(const process::ChildOutput& out) {
  std::string lines = media_output::decisive_lines(text::lossy_utf8(out.err));
  return lines.empty() ? out.status.describe() : lines;
}

// Runs an FFmpeg step; a start failure or a failed exit becomes `prefix` and the cause.
process::ChildOutput run_or_fail(process::ChildCommand command, const std::string& prefix) {
  process::ChildOutput out;
  try {
    out = run(std::move(command));
  } catch (const process::ProcessError& e) {
    throw std::runtime_error(prefix + e.what());
  }
  if (!out.status.success()) throw std::runtime_error(prefix + failure_of(out));
  return out;
}

struct VideoFacts {
  std::string rate;              // r_frame_rate
  std::uint64_t frames = 0;      // nb_frames, else duration x rate; 0 when unknown
};

// Reads "30000/1001" as (30000, 1001) and a plain "25" as (25, 1). A zero on either side, as in
// "0/0", counts as unreadable, so callers may divide by both numbers. std::stoull throws on text
// without digits, which ends up as no rate too.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_rate(const std::string& text) {
  const auto slash = text.find('/');
  try {
    const std::uint64_t num = std::stoull(text.substr(0, slash));
    const std::uint64_t den = slash == std::string::npos ? 1 : std::stoull(text.substr(slash + 1));
    if (num == 0 || den == 0) return std::nullopt;
    return std::make_pair(num, den);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The exit status is not looked at: a failed probe shows itself as output that is not JSON or has
// no streams, and leaves the facts empty. What that means is up to the caller, which needs the
// source's rate but can do without its frame count.
VideoFacts probe_video(const pipeline::MediaTools& tools, const fs::path& file) {
  process::ChildCommand cmd = tools.ffprobe_command();
  cmd.args({"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate,nb_frames,duration",
            "-of", "json", pipeline::ffmpeg_file_arg(file)});
  VideoFacts facts;
  process::ChildOutput out;
  try {
    out = run(std::move(cmd));
  } catch (const process::ProcessError&) {
    return facts;
  }
  // With exceptions switched off, broken JSON gives a discarded value, which fails the is_object
  // test below.
  const auto doc = nlohmann::json::parse(out.out, nullptr, false);
  if (!doc.is_object() || !doc.contains("streams") || !doc["streams"].is_array() || doc["streams"].empty()) return facts;
  const auto& s = doc["streams"][0];
  facts.rate = s.value("r_frame_rate", "");
  auto number = [&](const char* key) -> std::optional<double> {
    if (!s.contains(key) || !s[key].is_string()) return std::nullopt;
    return text::parse_decimal(s[key].get<std::string>());
  };
  // A container need not state a frame count, so the duration stands in: 10.01 seconds at
  // 30000/1001 gives 300 frames. That figure is an estimate and may differ from the real count by
  // a few frames.
  if (auto n = number("nb_frames"); n && *n > 0) {
    facts.frames = static_cast<std::uint64_t>(*n);
  } else if (auto d = number("duration"); d && *d > 0) {
    if (auto r = parse_rate(facts.rate))
      facts.frames = static_cast<std::uint64_t>(std::llround(*d * static_cast<double>(r->first) / static_cast<double>(r->second)));
  }
  return facts;
}

}  // namespace

// Counts by reading the packets rather than trusting the header, which matters for a partial whose
// writing was cut short. A failed start, a failed exit and unreadable output all give 0, so a
// caller cannot tell them from a file without video.
std::uint64_t count_video_frames(const pipeline::MediaTools& tools, const fs::path& file) {
  process::ChildCommand cmd = tools.ffprobe_command();
  cmd.args({"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets", "-of",
            "csv=p=0", pipeline::ffmpeg_file_arg(file)});
  process::ChildOutput out;
  try {
    out = run(std::move(cmd));
  } catch (const process::ProcessError&) {
    return 0;
  }
  if (!out.status.success()) return 0;
  const auto value = text::parse_decimal(std::string(text::trim_unicode_space(out.out)));
  return value && *value > 0 ? static_cast<std::uint64_t>(*value) : 0;
}

// Divides the two rates by cross-multiplying: 60000/1001 against 30000/1001 reduces to 2:1.
// Neither term of the result is ever 0, which resume_point needs because it divides by both.
FrameRatio frame_ratio(const std::string& output_rate, const std::string& source_rate) {
  const auto out = parse_rate(output_rate), src = parse_rate(source_rate);
  if (!out || !src) return {};
  // (on / od) / (sn / sd) output frames per source frame.
  std::uint64_t output = out->first * src->second, source = out->second * src->first;
  const std::uint64_t g = std::gcd(output, source);
  output /= g, source /= g;
  // Rates that share no small group (29.97 against 25) cannot be cut at whole groups: the nearest
  // whole ratio is the best there is.
  if (output > 1000 || source > 1000) {
    // For 60000/1001 against 25 the reduced ratio is 2400:1001, about 2.4, and becomes 2:1; the
    // other way round it becomes 1:2. The seam is then approximate, as rounding drops the
    // remainder.
    const double r = static_cast<double>(output) / static_cast<double>(source);
    return r >= 1 ? FrameRatio{static_cast<std::uint64_t>(std::llround(r)), 1}
                  : FrameRatio{1, static_cast<std::uint64_t>(std::llround(1 / r))};
  }
  return {output, source};
}

// With 101 partial frames at 2:1, integer division gives 50 whole groups: 100 frames are kept, the
// odd one is dropped and the tail starts at source frame 50, counted from 0.
ResumeTail resume_point(std::uint64_t partial_frames, FrameRatio ratio, std::uint64_t source_frames) {
  std::uint64_t groups = partial_frames / ratio.output;
  // A partial that already covers the source steps back so the tail is not empty: 150 frames at
  // 5:2 for 60 source frames make 30 groups, cut to 29, so the tail starts at source frame 58.
  // Testing for 0 first also keeps the unsigned subtraction from wrapping.
  if (source_frames > 0 && groups * ratio.source >= source_frames)
    groups = (source_frames - 1) / ratio.source;
  ResumeTail tail;
  tail.partial_frames = partial_frames;
  tail.source_frame = groups * ratio.source;
  tail.kept_frames = groups * ratio.output;
  return tail;
}

ResumeTail cut_resume_tail(const pipeline::MediaTools& tools, const fs::path& source, const fs::path& partial,
                           const fs::path& clip) {
  const std::string prefix = "Failed to cut the resume tail: ";
  const std::uint64_t frames = count_video_frames(tools, partial);
  if (frames == 0) throw std::runtime_error(prefix + "the partial output " + partial.string() + " holds no readable video");
  const VideoFacts src = probe_video(tools, source), part = probe_video(tools, partial);
  // Only the source's rate is indispensable, since the start time is computed from it. An
  // unreadable rate of the partial makes frame_ratio fall back to 1:1.
  const auto rate = parse_rate(src.rate);
  if (!rate) throw std::runtime_error(prefix + "the frame rate of " + source.string() + " cannot be read");
  ResumeTail tail = resume_point(frames, frame_ratio(part.rate, src.rate), src.frames);
  // Happens when the partial is shorter than one group, such as 1 frame at 2:1, or when the source
  // has a single group. Nothing could be kept, so resuming would gain nothing over a fresh run.
  if (tail.kept_frames == 0)
    throw std::runtime_error(prefix + "the partial output " + partial.string() + " holds no whole frame of the source");
  // Frames divided by rate: source frame 50 at 30000/1001 starts at about 1.668 seconds. The value
  // is for the caller; the cut itself goes by source_frame.
  tail.start_seconds = static_cast<double>(tail.source_frame) * static_cast<double>(rate->second) / static_cast<double>(rate->first);

  process::ChildCommand cmd = tools.ffmpeg_command();
  cmd.args({"-hide_banner", "-nostdin", "-v", "error", "-i", pipeline::ffmpeg_file_arg(source), "-map", "0:v:0"});
  // Frames are counted, not timed: the tail starts exactly at the source frame after the kept ones.
  cmd.args({"-vf", "trim=start_frame=" + std::to_string(tail.source_frame) + ",setpts=PTS-STARTPTS", "-c:v", "ffv1"});
  // Picture only: the join takes the sound from the source. Sound in the clip would start before
  // its first frame (the audio encoder's priming), and an engine that fills a constant rate from
  // the clip's start would make one frame more at the seam.
  cmd.args({"-an", "-sn", "-dn", "-f", "matroska", "-y", pipeline::ffmpeg_file_arg(clip)});
  run_or_fail(std::move(cmd), prefix);
  // FFmpeg can exit successfully without having written a frame, for instance when the source's
  // frame count was unknown or overestimated and the trim starts past its end.
  if (count_video_frames(tools, clip) == 0) throw std::runtime_error(prefix + "the tail clip holds no video");
  return tail;
}

std::vector<std::string> join_encoding_args(const std::optional<std::string>& ffmpeg_params) {
  if (!ffmpeg_params) return {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18"};
  // The job's own parameters, filtered as the job filters them. Its video filters made the pieces'
  // frames already: applied again they would change the frames.
  const pipeline::SanitizedParams sanitized = pipeline::sanitize_ffmpeg_params(*ffmpeg_params);
  std::vector<std::string> args;
  for (std::size_t i = 0; i < sanitized.args.size(); ++i) {
    // The option and its chain are two neighbouring entries, so both have to go; a chain left
    // behind would be read by FFmpeg as an output file name.
    if (pipeline::is_video_filter_option(sanitized.args[i])) {
      ++i;  // and its chain
      continue;
    }
    args.push_back(sanitized.args[i]);
  }
  return args;
}

std::vector<JoinPiece> read_join_pieces(const nlohmann::ordered_json& list) {
  if (!list.is_array()) throw std::runtime_error("expected a list");
  std::vector<JoinPiece> pieces;
  for (const auto& entry : list) {
    if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string())
      throw std::runtime_error("every piece needs a path");
    JoinPiece piece{entry["path"].get<std::string>(), std::nullopt};
    // A negative, fractional or text count is not an error but means the whole piece. JSON built
    // in code from a signed integer is not unsigned either, so its count would be ignored as well.
    if (entry.contains("frames") && entry["frames"].is_number_unsigned()) piece.frames = entry["frames"].get<std::uint64_t>();
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

void join_resumed_output(const pipeline::MediaTools& tools, const std::vector<JoinPiece>& pieces,
                         const std::optional<fs::path>& audio_source, types::AudioMode audio_mode, const fs::path& output,
                         const std::optional<std::string>& ffmpeg_params) {
  const std::string prefix = "Failed to join the resumed output: ";
  if (pieces.empty()) throw std::runtime_error(prefix + "nothing to join");
  process::ChildCommand cmd = tools.ffmpeg_command();
  cmd.args({"-hide_banner", "-nostdin", "-v", "error"});
  // Two pieces, the first limited to 100 frames, give
  // "[0:v:0]trim=end_frame=100,setpts=PTS-STARTPTS[v0];[1:v:0]setpts=PTS-STARTPTS[v1];[v0][v1]concat=n=2:v=1:a=0,setpts=N/FRAME_RATE/TB[v]".
  std::string graph, pads;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    cmd.args({"-i", pipeline::ffmpeg_file_arg(pieces[i].path)});
    const std::string n = std::to_string(i);
    graph += "[" + n + ":v:0]";
    // The end frame itself is excluded, so 100 keeps frames 0 to 99. Without this limit the
    // leftovers of a broken group would appear again at the start of the tail.
    if (pieces[i].frames) graph += "trim=end_frame=" + std::to_string(*pieces[i].frames) + ",";
    graph += "setpts=PTS-STARTPTS[v" + n + "];";
    pads += "[v" + n + "]";
  }
  // One frame after another at the first piece's rate, the first at time 0.
  graph += pads + "concat=n=" + std::to_string(pieces.size()) + ":v=1:a=0,setpts=N/FRAME_RATE/TB[v]";
  const media_output::TemporaryOutput written(output);
  cmd.args({"-filter_complex", graph, "-map", "[v]"});
  cmd.args(join_encoding_args(ffmpeg_params));
  // These follow the job's own options because FFmpeg uses the last value of a repeated option, so
  // the container's needs win.
  cmd.args(media_output::container_video_options(output));
  cmd.args({"-y", pipeline::ffmpeg_file_arg(written.path())});
  const process::ChildOutput out = run_or_fail(std::move(cmd), prefix);
  std::error_code ec;
  bool read_back = false;
  // A missing sound source is no failure: the graph carries video only, so the result is then
  // silent.
  if (audio_source && fs::exists(*audio_source, ec)) {
    try {
      // The sound is added to the temporary file, before anything gets the final name, so a failed
      // re-mux cannot leave a silent file there.
      read_back = pipeline::mux_source_audio(tools, written.path(), *audio_source, audio_mode, std::nullopt);
    } catch (const std::exception& e) {
      throw std::runtime_error(prefix + e.what());
    }
  }
  try {
    if (read_back)
      media_output::put_read_back_output_in_place(out.err, written.path(), output);
    else
      media_output::put_ffmpeg_output_in_place(tools.ffprobe_command(), out.err, written.path(), output, {});
  } catch (const media_output::OutputCheckError& e) {
    throw std::runtime_error(prefix + e.what());
  }
}

}  // namespace tavro::jobs

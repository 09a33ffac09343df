/*
 * Cuts segments with ffmpeg and joins them into one output file. A call is validated first and
 * checked against overwriting its inputs; a lone segment then tries a stream copy, and a refusal
 * there starts the general road from the beginning. That road plans a common form from the
 * sources, encodes each piece, probes the results, writes a concat list and joins by copy. Both
 * roads write to a temporary output and put it at the final path as their last step, so a failed
 * check leaves that step undone.
 */
#include "core/media/segment_join.h"
#include "core/media/partial_output_place.h"
#include "platform/atomic_file.h"
#include "core/media_output/finished_output.h"
#include "base/text/utf8.h"

#include "core/media/media_info.h"
#include "core/media/media_tools.h"
#include "base/text/text_forms.h"
#include "platform/secure_random.h"
#include "core/media/tool_runs.h"
#include "platform/known_folders.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"
#include "core/media/media_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace tavro::media {

namespace fs = std::filesystem;

namespace {


// FFmpeg writes only its errors, so a failure text quotes what went wrong and not the banner.
const std::vector<std::string> kQuietFfmpeg = {"-hide_banner", "-nostdin", "-v", "error"};

// Sends the whole line in one write to standard error. The result is dropped, so a failed write
// cannot fail a join.
void log_line(const std::string& text) {
  std::string line = "[extract_and_concat_segments] " + text + "\n";
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

std::string num(double v) { return text::shortest_decimal(v); }

// An exit status of 0 does not prove that ffmpeg wrote anything, so callers run this after each
// successful command. `what` opens the failure text.
void check_output_file(const std::string& path, const std::string& what) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw MediaError(what + " metadata check failed for " + path + ": " + std::system_category().message(errno));
  if (st.st_size == 0) throw MediaError(what + " produced an empty file: " + path);
}

void check_concat_output(const SegmentStreamInfo& info, const std::string& path) {
  // Written as a negated comparison so that NaN is refused along with zero and negative durations.
  if (!(info.duration > 0))
    throw MediaError("Concatenated output has invalid duration (" + text::fixed_decimals(info.duration, 3) + "s): " + path);
}

// The number of frames a cut of `duration` seconds holds at `fps`.
long frames_in(double duration, double fps) { return static_cast<long>(std::ceil(duration * fps - 1e-3)); }

// Whether a stream copy holds more frames than the asked span: it then starts at an earlier key
// frame and shows frames from before the start.
std::optional<std::string> copy_span_fault(const SegmentStreamInfo& info, double duration) {
  // A missing, unreadable or zero rate is taken as 25 frames per second, so the comparison below
  // has a usable number.
  double fps = parse_rate(info.frame_rate).value_or(0);
  if (!(fps > 0)) fps = 25;
  // The video stream's own duration comes first, because the format's duration can also cover
  // audio that runs longer than the picture.
  double measured = info.video_duration.value_or(info.duration);
  // Asked for 2 s at 25 fps, frames_in() allows ceil(49.999) = 50 frames. A copy measuring 2.4 s
  // holds 60 and is refused; one measuring 2.0 s holds 50 and passes.
  long held = std::lround(measured * fps);
  if (held <= frames_in(duration, fps)) return std::nullopt;
  return "stream copy spans " + text::fixed_decimals(measured, 3) + "s, asked " + text::fixed_decimals(duration, 3) +
         "s (it starts at an earlier key frame)";
}

// Owns the private directory and removes it with all pieces when it goes out of scope, also while
// an exception unwinds. Removal errors go into `ec`, since throwing from the destructor would end
// the program. A copy would delete the directory under the original.
struct Workspace {
  fs::path dir;
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// How one segment is brought to the common form before the join.
struct Normalisation {
  std::string video_filter;  // empty: none
  bool add_silence = false;
  bool resample_audio = false;
  // Rate as ffprobe's text. When it is empty, neither silence nor resampling is planned, since
  // both commands need a rate.
  std::string sample_rate;
  std::uint32_t channels = 2;
};

// Gives FFmpeg's layout names for one and two channels and its bare count form for others: 6
// becomes "6c".
std::string channel_layout(std::uint32_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + "c";
}

// Plans the normalisation of every segment from its source's facts: frame size and rate of the
// first segment's source, audio when any source has audio (silence where a source has none).
std::vector<Normalisation> plan_normalisation(const MediaHost* app, const std::vector<types::VideoSegment>& segs) {
  // Holds one entry per distinct clip path, so a clip used by several segments is probed once. A
  // failed probe is stored as an empty entry, which also stops a second try.
  std::map<std::string, std::optional<SegmentStreamInfo>> sources;
  for (const auto& s : segs) {
    if (sources.count(s.clip_path)) continue;
    try {
      sources[s.clip_path] = probe_video_stream_info(run_ffprobe_json(app, s.clip_path));
    } catch (const std::exception&) {
      sources[s.clip_path] = std::nullopt;
    }
  }
  std::vector<Normalisation> plan(segs.size());
  const auto& first = sources[segs.front().clip_path];
  // Without the first source's facts there is no target form. The empty plan encodes each segment
  // as it is, and segment_streams_mismatch() later refuses pieces that differ.
  if (!first) return plan;
  // Points into `sources`, whose map nodes stay put. It becomes the first source in list order
  // that has audio, which need not be the first segment's: with a silent first clip and sound in
  // the second, the second sets rate and channels.
  const SegmentStreamInfo* audio_source = nullptr;
  for (const auto& s : segs)
    if (auto& facts = sources[s.clip_path]; facts && facts->audio_codec && !audio_source) audio_source = &*facts;

  for (std::size_t i = 0; i < segs.size(); ++i) {
    const auto& facts = sources[segs[i].clip_path];
    // A source that could not be probed keeps an empty plan; its own ffmpeg run and the later
    // piece comparison decide whether it can be joined.
    if (!facts) continue;
    Normalisation& n = plan[i];
    std::vector<std::string> filters;
    if (facts->width != first->width || facts->height != first->height) {
      const std::string w = std::to_string(first->width), h = std::to_string(first->height);
      // Fits the picture inside the target and centres it on padding. A 640x480 source with a
      // 1920x1080 target scales by 2.25 to 1440x1080, then gets (1920-1440)/2 = 240 pixels on each
      // side.
      filters.push_back("scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease");
      filters.push_back("pad=" + w + ":" + h + ":(ow-iw)/2:(oh-ih)/2");
      // Scaling can leave a sample aspect ratio other than 1, so resized pieces are set to square
      // pixels.
      filters.push_back("setsar=1");
    }
    // Rates are compared as text, as they are in the later piece check, so "50/2" and "25/1" count
    // as different and the filter is added.
    if (facts->frame_rate != first->frame_rate && !first->frame_rate.empty())
      filters.push_back("fps=" + first->frame_rate);
    for (std::size_t f = 0; f < filters.size(); ++f) n.video_filter += (f ? "," : "") + filters[f];
    if (audio_source) {
      n.sample_rate = audio_source->audio_sample_rate;
      n.channels = audio_source->audio_channels ? audio_source->audio_channels : 2;
      if (!facts->audio_codec) {
        // A stream-copy join needs the same streams in each piece, so a clip without sound gets a
        // silent track. With no known rate none is added.
        n.add_silence = !n.sample_rate.empty();
      } else if (facts->audio_sample_rate != audio_source->audio_sample_rate ||
                 facts->audio_channels != audio_source->audio_channels) {
        n.resample_audio = !n.sample_rate.empty();
      }
    }
  }
  return plan;
}

process::ChildCommand segment_command(const MediaHost* app, const types::VideoSegment& s,
                                      const Normalisation& n, const std::string& piece) {
  // Both inputs use this length, so generated silence is asked to last as long as the picture: a
  // segment from 5 to 8 gives "3".
  const std::string duration = num(s.end_time - s.start_time);
  process::ChildCommand cmd = ffmpeg_command(app);
  cmd.args(kQuietFfmpeg);
  // Placed before -i, -ss and -t act on the input: ffmpeg seeks in the clip and reads only the
  // asked length.
  cmd.args({"-ss", num(s.start_time), "-t", duration, "-i", media_file_arg(s.clip_path)});
  // anullsrc has no end of its own, hence the second -t. With two inputs the maps are spelled out:
  // picture from input 0, silence from input 1.
  if (n.add_silence)
    cmd.args({"-f", "lavfi", "-t", duration, "-i",
              "anullsrc=channel_layout=" + channel_layout(n.channels) + ":sample_rate=" + n.sample_rate,
              "-map", "0:v:0", "-map", "1:a:0"});
  if (!n.video_filter.empty()) cmd.args({"-vf", n.video_filter});
  // Each piece gets the same codecs and pixel format, whatever its source had; the join copies
  // streams and could not even out differences.
  cmd.args({"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k"});
  if (n.resample_audio) cmd.args({"-ar", n.sample_rate, "-ac", std::to_string(n.channels)});
  cmd.args({"-y", media_file_arg(piece)});
  return cmd;
}

// The single-segment road; false sends the call to the general road.
bool try_stream_copy(const MediaHost* app, const types::VideoSegment& s, const std::string& final_path) {
  // The launch, exit status, file and validation failures handled below answer false rather than
  // throw, so the caller can still re-encode.
  const double duration = s.end_time - s.start_time;
  // Written beside the output and put in place only when sound.
  const media_output::TemporaryOutput temporary(final_path, partial_output_place(app));
  const std::string output_path = temporary.path().string();
  process::ChildCommand cmd = ffmpeg_command(app);
  cmd.args(kQuietFfmpeg);
  // -map 0 takes the clip's streams beyond the default picks, make_zero shifts the timestamps to
  // start at 0, and genpts fills in missing presentation times.
  cmd.args({"-ss", num(s.start_time), "-t", num(duration), "-i", media_file_arg(s.clip_path), "-map", "0", "-c", "copy",
            "-avoid_negative_ts", "make_zero", "-fflags", "+genpts", "-y", media_file_arg(output_path)});
  process::ChildOutput out;
  try {
    out = process::run_to_completion(cmd);
  } catch (const process::ProcessError& e) {
    log_line(std::string("Single-segment stream-copy launch failed, falling back: ") + e.what());
    return false;
  }
  if (!out.status.success()) {
    log_line("Single-segment stream-copy failed, falling back to transcode: " + text::lossy_utf8(out.err));
    return false;
  }
  try {
    check_output_file(output_path, "Single-segment extraction");
  } catch (const MediaError&) {
    return false;
  }
  try {
    SegmentStreamInfo info = probe_video_stream_info(run_ffprobe_json(app, output_path));
    check_concat_output(info, output_path);
    // Thrown so that a span that is too long shares the log line and the fallback of the other
    // validation failures below.
    if (auto fault = copy_span_fault(info, duration)) throw std::runtime_error(*fault);
    // Comes last, after the span check: a copy with extra leading frames must not reach
    // `final_path`.
    media_output::put_ffmpeg_output_in_place(ffprobe_command(app), out.err, output_path, final_path, {});
  } catch (const std::exception& e) {
    log_line(std::string("Single-segment stream-copy validation failed, falling back: ") + e.what());
    return false;
  }
  log_line("\xE2\x9C\x93 Single-segment stream-copy extraction complete");
  return true;
}

fs::path create_workspace() {
  fs::path dir = platform::temp_dir() / ("tavro_segments_" + platform::new_uuid_v4());
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) throw MediaError("Failed to create temporary segment workspace: " + ec.message());
  // mkdir fails when the name already exists, so a directory made by someone else is never taken
  // over, and mode 0700 keeps other users out from the start. create_directories() above makes
  // only the parent.
  if (::mkdir(dir.c_str(), 0700) != 0)
    throw MediaError("Failed to create temporary segment workspace: " + std::system_category().message(errno));
  return dir;
}

// Works in three stages: encode the pieces, compare what was really produced, then join. There is
// no further fallback, so a failure leaves by exception and the Workspace destructor still removes
// the pieces.
void general_road(const MediaHost* app, const std::vector<types::VideoSegment>& segments,
                  const std::string& final_path) {
  Workspace workspace{create_workspace()};
  fs::path parent = fs::path(final_path).parent_path();
  // A bare file name has an empty parent, and there is then no directory to create.
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throw MediaError("Failed to create output directory: " + ec.message());
  }

  const std::vector<Normalisation> plan = plan_normalisation(app, segments);
  std::vector<std::string> pieces;
  for (std::size_t n = 0; n < segments.size(); ++n) {
    const auto& s = segments[n];
    // Named by list position, so two segments from one clip get separate files and `pieces` keeps
    // the join order.
    const std::string piece = (workspace.dir / ("tavro_segment_" + std::to_string(n) + ".mp4")).string();
    log_line("Extracting segment " + std::to_string(n) + " (source clip " + std::to_string(s.original_index) + ") from " +
             s.clip_path);
    log_line("  Start: " + num(s.start_time) + "s, Duration: " + num(s.end_time - s.start_time) + "s");
    if (!plan[n].video_filter.empty() || plan[n].add_silence || plan[n].resample_audio)
      log_line("  Brought to the first segment's form: " +
               (plan[n].video_filter.empty() ? std::string("") : "video " + plan[n].video_filter + "; ") +
               (plan[n].add_silence ? "silent audio added" : plan[n].resample_audio ? "audio resampled" : "audio kept"));
    process::ChildOutput out;
    try {
      out = process::run_to_completion(segment_command(app, s, plan[n], piece));
    } catch (const process::ProcessError& e) {
      throw MediaError("Failed to run ffmpeg for segment " + std::to_string(n) + ": " + e.what());
    }
    if (!out.status.success()) {
      std::string err = text::lossy_utf8(out.err);
      log_line("FFmpeg stderr: " + err);
      throw MediaError("FFmpeg failed to extract segment " + std::to_string(n) + ": " + failure_detail(out));
    }
    check_output_file(piece, "Segment extraction");
    log_line("\xE2\x9C\x93 Segment " + std::to_string(n) + " extracted");
    pieces.push_back(piece);
  }

  // The plan came from the sources, so the encoded pieces are probed again: a source that could
  // not be read, or an unknown audio rate, may have left differences.
  std::vector<std::pair<std::string, SegmentStreamInfo>> probed;
  for (const auto& piece : pieces) {
    // Kept outside the try block, so a failure to run ffprobe keeps its own text and only an
    // unusable document is reported as a segment probe failure.
    std::string json = run_ffprobe_json(app, piece);
    try {
      probed.emplace_back(piece, probe_video_stream_info(json));
    } catch (const std::exception& e) {
      throw MediaError("Segment probe failed for " + piece + ": " + e.what());
    }
  }
  if (auto mismatch = segment_streams_mismatch(probed)) throw MediaError(*mismatch);

  std::vector<std::optional<double>> video_durations;
  // Same order and length as `pieces`. A piece whose video duration is unknown adds an empty entry
  // and gets no duration line.
  for (const auto& [piece, info] : probed) video_durations.push_back(info.video_duration);
  const std::string list = concat_list_text(pieces, video_durations);
  log_line("Concat file content:\n" + list);
  // Lives in the workspace and is removed with it. The concat demuxer refuses absolute paths by
  // default, hence -safe 0 in the join command.
  const fs::path list_path = workspace.dir / "tavro_concat_list.txt";
  try {
    platform::write_file_atomically(list_path, list);
  } catch (const platform::FileStepError& e) {
    throw MediaError("Failed to write concat file: " + e.cause());
  }
  log_line("Concatenating segments to: " + final_path);
  // Joined under a temporary name beside the output, put in place once checked.
  const media_output::TemporaryOutput temporary(final_path, partial_output_place(app));
  const std::string output_path = temporary.path().string();
  process::ChildCommand join = ffmpeg_command(app);
  join.args(kQuietFfmpeg);
  // The pieces' own times are kept, so that the video does not start after the audio encoder's
  // priming (FFmpeg would otherwise move the earliest packet, before 0, to 0).
  join.args({"-f", "concat", "-safe", "0", "-i", media_file_arg(list_path.string()), "-c", "copy", "-copyts", "-y",
             media_file_arg(output_path)});
  process::ChildOutput out;
  try {
    out = process::run_to_completion(join);
  } catch (const process::ProcessError& e) {
    throw MediaError(std::string("Failed to run ffmpeg for concatenation: ") + e.what());
  }
  if (!out.status.success()) {
    std::string err = text::lossy_utf8(out.err);
    log_line("FFmpeg concat stderr: " + err);
    throw MediaError("FFmpeg failed to concatenate segments: " + failure_detail(out));
  }
  check_output_file(output_path, "Segment concatenation");
  std::string json = run_ffprobe_json(app, output_path);
  SegmentStreamInfo info;
  try {
    info = probe_video_stream_info(json);
  } catch (const std::exception& e) {
    throw MediaError(std::string("Concatenated output probe failed: ") + e.what());
  }
  check_concat_output(info, output_path);
  try {
    // Until this step the joined file exists only under its temporary name, so a failed join or
    // check does not reach the final path.
    media_output::put_ffmpeg_output_in_place(ffprobe_command(app), out.err, output_path, final_path, {});
  } catch (const media_output::OutputCheckError& e) {
    throw MediaError(std::string("FFmpeg failed to concatenate segments: ") + e.what());
  }
  log_line("\xE2\x9C\x93 Concatenation complete");
}

}  // namespace

// On return the list is not empty, each duration is finite and positive or at least its ends are
// finite and ordered, and each path named a regular file. The first fault throws, and paths
// admitted before it stay replaced in the caller's list.
void validate_video_segments(std::vector<types::VideoSegment>& segments, const ClipAdmission& admit) {
  if (segments.empty()) throw MediaError("No segments provided");
  for (std::size_t i = 0; i < segments.size(); ++i) {
    auto& s = segments[i];
    const std::string n = std::to_string(i);
    // Tested before the order, since a NaN would also fail the comparison below and be reported as
    // a non-positive duration.
    if (!std::isfinite(s.start_time) || !std::isfinite(s.end_time))
      throw MediaError("Segment " + n + " has invalid timestamps");
    if (!(s.start_time < s.end_time))
      throw MediaError("Segment " + n + " has non-positive duration (start=" + num(s.start_time) +
                         ", end=" + num(s.end_time) + ")");
    if (admit) s.clip_path = admit(s.clip_path);
    const std::string clip = "Segment " + n + " (source clip " + std::to_string(s.original_index) + ")";
    struct stat st {};
    // Looks at the admitted path, not the one first given. stat follows links, so a link to a
    // regular file passes.
    if (::stat(s.clip_path.c_str(), &st) != 0) throw MediaError(clip + " does not exist: " + s.clip_path);
    if (!S_ISREG(st.st_mode)) throw MediaError(clip + " is not a file: " + s.clip_path);
  }
}

SegmentStreamInfo probe_video_stream_info(std::string_view ffprobe_json) {
  FfprobeOutput doc;
  try {
    doc = parse_ffprobe_output(ffprobe_json);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Failed to parse ffprobe JSON: ") + e.what());
  }
  const FfprobeStream* video = first_stream(doc, "video");
  if (!video) throw std::runtime_error("No video stream found");
  const FfprobeStream* audio = first_stream(doc, "audio");
  // A blank codec name becomes "unknown" instead of staying empty, and a name with other
  // characters is kept untrimmed.
  auto name_or_unknown = [](const std::string& name) { return text::trim(name).empty() ? std::string("unknown") : name; };
  SegmentStreamInfo info;
  info.video_codec = name_or_unknown(video->codec_name);
  info.pix_fmt = video->pix_fmt.value_or("");
  if (audio) {
    // Having a value here is what marks a file as having audio for the planning and the
    // comparison, even when the codec is "unknown".
    info.audio_codec = name_or_unknown(audio->codec_name);
    info.audio_sample_rate = audio->sample_rate.value_or("");
    info.audio_channels = audio->channels.value_or(0);
  }
  info.width = video->width.value_or(0);
  info.height = video->height.value_or(0);
  // A missing or unreadable duration becomes 0, which the output check and the piece check both
  // refuse, so it fails there and not here.
  info.duration = doc.format.duration ? text::parse_decimal(*doc.format.duration).value_or(0) : 0;
  if (std::isnan(info.duration)) info.duration = 0;
  info.frame_rate = video->r_frame_rate.value_or("");
  // Stays empty when the stream states no duration; copy_span_fault() then measures by the
  // format's duration.
  if (video->duration) info.video_duration = text::parse_decimal(*video->duration);
  return info;
}

std::optional<std::string> segment_streams_mismatch(
    const std::vector<std::pair<std::string, SegmentStreamInfo>>& pieces) {
  if (pieces.empty()) return std::nullopt;
  // Comparing each piece with the first is enough, since pieces equal to it are equal to each
  // other. The first also passes through the loop, so that its duration is checked.
  const SegmentStreamInfo& first = pieces.front().second;
  for (const auto& [path, info] : pieces) {
    if (!(info.duration > 0))
      return "Extracted segment has invalid duration (" + text::fixed_decimals(info.duration, 3) + "s): " + path;
    // The audio codec is optional, so a piece with sound and one without count as different.
    bool same = info.width == first.width && info.height == first.height && info.video_codec == first.video_codec &&
                info.pix_fmt == first.pix_fmt && info.frame_rate == first.frame_rate &&
                info.audio_codec == first.audio_codec && info.audio_sample_rate == first.audio_sample_rate &&
                info.audio_channels == first.audio_channels;
    if (!same) return "Extracted segment stream mismatch before concat: " + path;
  }
  return std::nullopt;
}

std::string concat_list_text(const std::vector<std::string>& paths,
                             const std::vector<std::optional<double>>& video_durations) {
  std::string out;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& p = paths[i];
    std::string line;
    for (char c : p) {
      // Inside single quotes a quote cannot be escaped directly, so it closes the string, adds an
      // escaped quote and reopens it: it's.mp4 is written as 'it'\''s.mp4'.
      if (c == '\\') line += '/';
      else if (c == '\'') line += "'\\''";
      else line += c;
    }
    out += "file '" + line + "'\n";
    // A missing, empty or non-positive duration writes no line, leaving the demuxer to work out
    // the length. A duration of 2.5 writes "duration 2.5" under its file.
    if (i < video_durations.size() && video_durations[i] && *video_durations[i] > 0)
      out += "duration " + num(*video_durations[i]) + "\n";
  }
  return out;
}

std::string extract_and_concat_segments(const MediaHost* app, const std::vector<types::VideoSegment>& segments,
                                        const std::string& output_path) {
  // Validation takes a list it may change, so it gets a copy. No admission is passed here, so the
  // paths stay as given and the original list is used below.
  std::vector<types::VideoSegment> checked = segments;
  validate_video_segments(checked);
  std::vector<std::string> clips;
  for (const auto& s : segments) clips.push_back(s.clip_path);
  // Runs before any ffmpeg command, because putting the output in place over a source would
  // destroy that clip.
  refuse_output_over_inputs(output_path, clips, "Failed to extract segments: ");
  log_line("Starting segment extraction for " + std::to_string(segments.size()) + " segments");
  if (segments.size() == 1 && try_stream_copy(app, segments.front(), output_path)) return output_path;
  general_road(app, segments, output_path);
  return output_path;
}

}  // namespace tavro::media

/*
 * Builds FFmpeg and ffprobe command lines, runs each child to its end through one helper, and
 * turns its exit status and captured text into a value or an exception. Cutting a clip is a single
 * encode. Joining first probes each part, then tries a stream copy through a concat list when the
 * parts match, and falls back to a filter-graph re-encode when they differ or the copy is not
 * accepted. Both attempts write to the same temporary file, which takes the output's name only
 * after its streams have been checked. After an encode or a join, stderr is searched for a refused
 * disk write before the exit status is looked at.
 */
#include "core/studio/segment_steps.h"
#include "platform/atomic_file.h"

#include "base/text/utf8.h"
#include "base/text/text_forms.h"
#include "core/media_output/child_failure_lines.h"
#include "core/media_output/disk_write_failure.h"
#include "core/media_output/finished_output.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"
#include "platform/system_info/os_text.h"

#include "base/json/json_types.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tavro::studio {

namespace fs = std::filesystem;

namespace {

// Falls back to the description of the exit status when no decisive line is left, so that the
// message after the caller's prefix is not blank.
std::string whole_stderr(const process::ChildOutput& out) {
  std::string lines = media_output::decisive_lines(text::lossy_utf8(out.err));
  return lines.empty() ? out.status.describe() : lines;
}

// Only a ProcessError becomes an exception here, with the caller's prefix in front. A child that
// ran and exited with a failure comes back as a normal result, so each caller has to look at
// `status` itself. Stdin is the null device, so FFmpeg cannot wait for an answer at a prompt.
process::ChildOutput run(process::ChildCommand command, const std::string& start_prefix) {
  command.stdin_stream(process::Stdio::null());
  try {
    return process::run_to_completion(std::move(command));
  } catch (const process::ProcessError& e) {
    throw std::runtime_error(start_prefix + e.what());
  }
}

std::string arg(const fs::path& p) { return pipeline::ffmpeg_file_arg(p); }

// A write of `file` that the disk refused ends the step with the folder and the system's cause,
// whatever FFmpeg's exit (it can exit 0 after a failed trailer): its own wording of the failure and
// its encoders' statistics tell the user nothing.
void end_on_refused_write(const process::ChildOutput& out, std::string_view prefix, std::string_view what,
                          const fs::path& file) {
  if (auto cause = media_output::disk_write_cause(text::lossy_utf8(out.err)))
    throw std::runtime_error(std::string(prefix) + media_output::could_not_write_text(what, file.parent_path(), *cause));
}

}  // namespace

void extract_studio_segment_clip(const pipeline::MediaTools& tools, const std::string& source, double start,
                                 double duration, const fs::path& output, CutAudio audio, bool few_frames) {
  const std::string prefix = "Failed to extract segment clip: ";
  process::ChildCommand cmd = tools.ffmpeg_command();
  std::string in;
  try {
    in = arg(source);
  } catch (const std::exception& e) {
    // A path that cannot be turned into an FFmpeg argument fails with the same prefix as the cut
    // itself.
    throw std::runtime_error(prefix + e.what());
  }
  // One text serves both inputs, so the silent track is asked for exactly the length of the video.
  const std::string len = text::shortest_decimal(duration);
  // Placed before "-i", "-ss" and "-t" apply to the input: FFmpeg seeks to the start and reads
  // only that much. A start of 12.5 and a duration of 4 give "-ss 12.5 -t 4 -i <source>", which
  // covers 12.5 to 16.5 seconds of the source.
  cmd.args({"-hide_banner", "-ss", text::shortest_decimal(start), "-t", len, "-i", in});
  // The silence has to be added after the source, because the map below addresses it as input 1.
  // The generator has no end of its own, hence its "-t".
  if (audio == CutAudio::Silence)
    cmd.args({"-f", "lavfi", "-t", len, "-i", std::string("anullsrc=r=") + kStudioAudioRate + ":cl=stereo"});
  // Explicit maps switch off FFmpeg's own stream choice, so subtitles and further audio tracks of
  // the source stay out of the clip.
  cmd.args({"-map", "0:v:0"});
  if (audio == CutAudio::FromSource) cmd.args({"-map", "0:a:0"});
  if (audio == CutAudio::Silence) cmd.args({"-map", "1:a:0"});
  cmd.args({"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p"});
  if (few_frames) cmd.args({"-tune", "zerolatency"});
  if (audio == CutAudio::None) {
    cmd.arg("-an");
  } else {
    // The audio ends with the video: padded with silence when shorter, cut when longer.
    cmd.args({"-c:a", "aac", "-b:a", "192k", "-ar", kStudioAudioRate, "-ac", "2", "-af", "apad", "-shortest"});
  }
  // A preview window without effects is its own clip: its index goes first, so that its still can
  // be read from it front to back.
  if (few_frames) cmd.args({"-movflags", "+faststart"});
  // Without "-y" FFmpeg would refuse to replace an existing file, since the null stdin cannot
  // confirm it.
  cmd.args({"-y", arg(output)});
  const auto out = run(std::move(cmd), prefix);
  end_on_refused_write(out, prefix, "the clip", output);
  if (!out.status.success()) throw std::runtime_error(prefix + whole_stderr(out));
}

// Splits at the first "x" and ignores what follows a second one: "1920x1080" and "1920x1080x" both
// give 1920 and 1080. "640x" has an empty second piece, which counts as 0, so the result is empty.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_dimensions(const std::string& trimmed) {
  // Returns 0 for whatever it cannot read. That needs no separate error value, since a dimension
  // of 0 is refused anyway. One leading "+" is accepted, while a sign elsewhere, a space or a
  // decimal point is not.
  auto piece = [](std::string_view p) -> std::uint32_t {
    if (!p.empty() && p.front() == '+') p.remove_prefix(1);
    if (p.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return 0;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
      // Checked after each digit, so `v` is below 2^32 before the next multiplication and the
      // 64-bit value cannot overflow. "4294967295" passes, "4294967296" gives 0.
      if (v > 0xFFFFFFFFull) return 0;
    }
    return static_cast<std::uint32_t>(v);
  };
  std::string_view t = trimmed;
  const auto x1 = t.find('x');
  const std::string_view first = t.substr(0, x1);
  std::string_view second;
  if (x1 != std::string_view::npos) {
    std::string_view rest = t.substr(x1 + 1);
    second = rest.substr(0, rest.find('x'));
  }
  const std::uint32_t w = piece(first);
  const std::uint32_t h = x1 == std::string_view::npos ? 0 : piece(second);
  if (w == 0 || h == 0) return std::nullopt;
  return std::make_pair(w, h);
}

std::pair<std::uint32_t, std::uint32_t> probe_video_dimensions(const pipeline::MediaTools& tools, const fs::path& file) {
  process::ChildCommand cmd = tools.ffprobe_command();
  // The writer options drop the section name and put "x" between the two fields, which is the form
  // parse_dimensions reads.
  cmd.args({"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=s=x:p=0",
            arg(file)});
  const auto out = run(std::move(cmd), "Failed to probe dimensions: ");
  if (!out.status.success())
    throw std::runtime_error("ffprobe dimensions command failed: " +
                             std::string(text::trim_unicode_space(text::lossy_utf8(out.err))));
  const std::string trimmed(text::trim_unicode_space(text::lossy_utf8(out.out)));
  auto dims = parse_dimensions(trimmed);
  if (!dims) throw std::runtime_error("Could not parse dimensions from '" + trimmed + "'");
  return *dims;
}

// Reads packet times, which needs no decoding. Packets come in decoding order, so with B-frames
// the last line need not be the latest frame; that is why the smallest and largest times are
// tracked. Times of 0.08, 0.20, 0.12 and 0.16 give 0.20 - 0.08 = 0.12.
std::optional<double> last_frame_time(const pipeline::MediaTools& tools, const fs::path& file) {
  process::ChildCommand cmd = tools.ffprobe_command();
  cmd.args({"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0", arg(file)});
  process::ChildOutput out;
  try {
    out = run(std::move(cmd), "");
  } catch (const std::exception&) {
    // Callers get an empty result for a child that did not start just as for one that failed, so
    // the empty prefix above is never seen.
    return std::nullopt;
  }
  if (!out.status.success()) return std::nullopt;
  std::optional<double> first, last;
  std::size_t pos = 0;
  while (pos < out.out.size()) {
    const auto end = out.out.find('\n', pos);
    const std::string line(text::trim_unicode_space(out.out.substr(pos, end == std::string::npos ? end : end - pos)));
    pos = end == std::string::npos ? out.out.size() : end + 1;
    const auto v = text::parse_decimal(line);
    // Lines without a finite number are skipped, so one packet without a time does not spoil the
    // rest.
    if (!v || !std::isfinite(*v)) continue;
    first = first ? std::min(*first, *v) : *v;
    last = last ? std::max(*last, *v) : *v;
  }
  // `first` and `last` are set together, so testing one is enough. A single timed packet gives 0,
  // not an empty result.
  if (!first) return std::nullopt;
  return *last - *first;
}

bool has_audio_stream(const pipeline::MediaTools& tools, const std::string& file) {
  process::ChildCommand cmd = tools.ffprobe_command();
  cmd.args({"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_type", "-of", "csv=p=0", arg(file)});
  const auto out = run(std::move(cmd), "Failed to probe audio: ");
  // An ffprobe that ran but failed counts as no audio; only a child that could not be run throws.
  return out.status.success() && out.out.find("audio") != std::string::npos;
}

JoinFacts probe_join_facts(const pipeline::MediaTools& tools, const fs::path& file) {
  process::ChildCommand cmd = tools.ffprobe_command();
  cmd.args({"-v", "error", "-show_entries",
            "stream=codec_type,codec_name,pix_fmt,width,height,r_frame_rate,time_base,sample_rate,channels", "-of", "json",
            arg(file)});
  const auto out = run(std::move(cmd), "Failed to probe dimensions: ");
  if (!out.status.success())
    throw std::runtime_error("ffprobe dimensions command failed: " +
                             std::string(text::trim_unicode_space(text::lossy_utf8(out.err))));
  JoinFacts f;
  // With exceptions turned off, malformed JSON gives a discarded value that is not an object. The
  // default facts returned then have an empty video codec, which makes concat_studio_segments
  // choose the re-encode.
  const auto doc = nlohmann::json::parse(out.out, nullptr, false);
  if (!doc.is_object() || !doc.contains("streams")) return f;
  bool video = false, audio = false;
  for (const auto& s : doc["streams"]) {
    const std::string type = s.value("codec_type", "");
    // Only the first stream of each type is recorded, so a later one, such as an embedded cover
    // picture, does not overwrite the facts of the main video.
    if (type == "video" && !video) {
      video = true;
      f.video_codec = s.value("codec_name", "");
      f.pix_fmt = s.value("pix_fmt", "");
      f.frame_rate = s.value("r_frame_rate", "");
      f.time_base = s.value("time_base", "");
      f.width = s.value("width", 0u);
      f.height = s.value("height", 0u);
    } else if (type == "audio" && !audio) {
      audio = true;
      f.audio_codec = s.value("codec_name", "");
      f.audio_rate = s.value("sample_rate", "");
      f.audio_channels = std::to_string(s.value("channels", 0));
    }
  }
  return f;
}

// Inside single quotes the list format has no escape, so a quote closes the string, adds an
// escaped quote and opens it again. C:\clips\it's.mp4 becomes file 'C:/clips/it'\''s.mp4'.
std::string concat_list_line(const std::string& path) {
  std::string out = "file '";
  for (char c : path) {
    if (c == '\\') out += '/';
    else if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'\n";
}

fs::path concat_list_name(const fs::path& output) {
  const std::string name = output.filename().string();
  const auto dot = name.rfind('.');
  // Only the last extension goes: "a.b.mp4" gives "a.b.concat.txt". A leading dot does not start
  // an extension, so ".mp4" gives ".mp4.concat.txt".
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return fs::path(stem + ".concat.txt");
}

namespace {

// The re-encode of every part to the first part's size and rate through the concat filter, which
// (unlike the concat demuxer) decodes each input with its own decoder.
process::ChildCommand reencode_command(const pipeline::MediaTools& tools, const std::vector<fs::path>& files,
                                       const JoinFacts& first, bool audio) {
  process::ChildCommand cmd = tools.ffmpeg_command();
  cmd.arg("-hide_banner");
  for (const auto& f : files) cmd.args({"-i", arg(f)});
  const std::string w = std::to_string(first.width), h = std::to_string(first.height);
  // ffprobe writes "0/0" for an unknown rate, which the fps filter cannot use, so 30 stands in.
  const std::string rate = first.frame_rate.empty() || first.frame_rate == "0/0" ? "30" : first.frame_rate;
  std::string graph;
  std::string pads;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string n = std::to_string(i);
    // The concat filter needs equal frame sizes and pixel shapes from its inputs. Each picture is
    // fitted inside the first part's size and centred on bars: for 1920x1080, a 1280x960 part is
    // scaled to 1440x1080 and gets (1920 - 1440) / 2 = 240 pixels on each side.
    graph += "[" + n + ":v:0]scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h +
             ":(ow-iw)/2:(oh-ih)/2,setsar=1,fps=" + rate + ",format=yuv420p[v" + n + "];";
    pads += "[v" + n + "]";
    if (audio) {
      graph += "[" + n + ":a:0]aresample=" + std::string(kStudioAudioRate) + ",aformat=channel_layouts=stereo[a" + n + "];";
      pads += "[a" + n + "]";
    }
  }
  // The filter takes its inputs segment by segment, video before audio, so two parts with sound
  // read "[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]".
  graph += pads + "concat=n=" + std::to_string(files.size()) + ":v=1:a=" + (audio ? "1" : "0") + "[v]" +
           (audio ? "[a]" : "");
  cmd.args({"-filter_complex", graph, "-map", "[v]"});
  if (audio) cmd.args({"-map", "[a]", "-c:a", "aac", "-b:a", "192k"});
  else cmd.arg("-an");
  cmd.args({"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p"});
  // The command still lacks its output; the caller appends it.
  return cmd;
}

}  // namespace

constexpr const char* kConcatFailed = "Failed to concat studio segments: ";

JoinOutcome concat_studio_segments(const pipeline::MediaTools& tools, const std::vector<fs::path>& files,
                                   const fs::path& output, const fs::path& work_dir, const process::LedgerPlace& partials) {
  if (files.empty()) throw std::runtime_error("Studio plan has no segments");
  std::vector<JoinFacts> facts;
  // A part ffprobe cannot read is left to the re-encode, which reports FFmpeg's own error for it.
  for (const auto& f : files) {
    try {
      facts.push_back(probe_join_facts(tools, f));
    } catch (const std::exception&) {
      // Empty facts make both `same` and `audio` false below. The entry is still needed, to keep
      // one set of facts for each file.
      facts.push_back(JoinFacts{});
    }
  }
  bool same = true;
  // `facts` is not empty here, because an empty `files` was refused above. A single readable file
  // matches itself and is copied.
  for (const auto& f : facts) same = same && f == facts.front() && !f.video_codec.empty();
  // Every part has audio or none has: the cuts make it so.
  bool audio = true;
  // One part without audio turns sound off for the whole re-encode, since the filter graph would
  // otherwise name an input stream that does not exist.
  for (const auto& f : facts) audio = audio && !f.audio_codec.empty();
  const media_output::ExpectedStreams expected{true, audio};

  const media_output::TemporaryOutput temp(output, partials);
  std::error_code ec;
  const fs::path list = work_dir / concat_list_name(output);
  // Set up before the list is written, so the list goes away on every return and exception. The
  // error code overload keeps the destructor from throwing while another exception unwinds.
  struct ListRemoval {
    fs::path path;
    ~ListRemoval() {
      std::error_code e;
      fs::remove(path, e);
    }
  } list_removal{list};

  JoinOutcome outcome;
  if (same) {
    {
      std::string text;
      // Paths are made absolute because the concat demuxer resolves relative names against the
      // list's folder, not the current directory.
      for (const auto& f : files) text += concat_list_line(fs::absolute(f).string());
      try {
        platform::write_file_atomically(list, text);
      } catch (const platform::FileStepError& e) {
        throw std::runtime_error("Failed to write concat list: " + e.cause() +
                                 system_info::full_disk_place(e.error(), list.parent_path()));
      }
    }
    process::ChildCommand cmd = tools.ffmpeg_command();
    // The pieces' own times are kept: by default FFmpeg moves the join so that its earliest packet
    // (the audio encoder's priming, before 0) starts at 0, and the video then starts that much late.
    cmd.args({"-hide_banner", "-f", "concat", "-safe", "0", "-i", arg(list), "-c", "copy", "-copyts", "-y",
              arg(temp.path())});
    const auto out = run(std::move(cmd), "Failed to run ffmpeg concat: ");
    // A full output folder fails the re-encode alike: the join ends here.
    end_on_refused_write(out, kConcatFailed, "the output", temp.path());
    // A failing exit is not reported here; control falls through to the re-encode.
    if (out.status.success()) {
      try {
        media_output::put_ffmpeg_output_in_place(tools.ffprobe_command(), out.err, temp.path(), output, expected);
        return outcome;
      } catch (const media_output::OutputCheckError& e) {
        // A finished file that cannot be renamed would meet the same obstacle after a re-encode,
        // so that ends the join. A file that fails the check in another way leads to the
        // re-encode.
        if (e.rename_failed()) throw std::runtime_error(kConcatFailed + std::string(e.what()));
      }
    }
  }
  outcome.reencoded = true;
  process::ChildCommand cmd = reencode_command(tools, files, facts.front(), audio);
  // This is the temporary path the copy may already have written to, so "-y" is needed to replace
  // what it left.
  cmd.args({"-y", arg(temp.path())});
  const auto out = run(std::move(cmd), "Failed to run ffmpeg concat fallback: ");
  end_on_refused_write(out, kConcatFailed, "the output", temp.path());
  if (!out.status.success()) throw std::runtime_error(kConcatFailed + whole_stderr(out));
  try {
    media_output::put_ffmpeg_output_in_place(tools.ffprobe_command(), out.err, temp.path(), output, expected);
  } catch (const media_output::OutputCheckError& e) {
    // Nothing is left to fall back on, so here every failed check ends the join, whatever its
    // cause.
    throw std::runtime_error(kConcatFailed + std::string(e.what()));
  }
  return outcome;
}

}  // namespace tavro::studio

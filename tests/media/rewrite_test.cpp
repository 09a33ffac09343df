/*
 * Runs the commands that rewrite a media file (pass resize, GIF in both directions, frame-rate
 * cap, loop to a duration) and checks their answers and the files they leave. A test hands JSON
 * arguments to `call`, then probes the output or compares the error text, the folder listing or
 * the log. The resize helpers start ffmpeg and ffprobe themselves, so those results are judged by
 * decoding the file and not by what the command reports. Where a failure could harm an earlier
 * output, the test first writes a known text there and expects to read it back.
 */
#include "core/media/gif_tools.h"
#include "core/media/pass_resize.h"
#include "media_test_support.h"
#include "support/small_disk.h"
#include "platform/process/run_to_completion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

using namespace tavro;
using namespace tavro::mediatest;

namespace {

void rewrite_put_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string rewrite_text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first element is the program and the rest are its arguments, so `args` must not be empty. A
// failed run does not throw: its error text comes back in parentheses in place of the output, and
// the caller's comparison then fails with that text or a wrong count.
std::string resize_run(std::vector<std::string> args) {
  process::ChildCommand cmd(args.front());
  cmd.args(std::vector<std::string>(args.begin() + 1, args.end()));
  const process::ChildOutput out = process::run_to_completion(cmd);
  if (!out.status.success()) return "(" + args.front() + " failed: " + out.err + ")";
  return out.out;
}

// The frames a reader that fills a constant rate from the file's start decodes (as FFmpeg does
// when it writes raw frames), for frames of `width` x `height`.
std::size_t resize_decoded_frames(const fs::path& file, int width, int height) {
  // Gray raw video takes one byte per pixel with no headers or padding, so the byte count divided
  // by the frame area is the frame count. At 64x36 a frame is 2304 bytes, and 69120 bytes make 30
  // frames.
  const std::string raw =
      resize_run({"ffmpeg", "-v", "error", "-i", "file:" + file.string(), "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt",
                  "gray", "-"});
  return raw.size() / static_cast<std::size_t>(width * height);
}

// The first decoded frame of the first video and the first audio stream, each as its codec and
// time ("h264@0.000"), "" for a stream the file does not have.
struct ResizeFirstFrames {
  std::string video, sound;
};
ResizeFirstFrames resize_first_frames(const fs::path& file) {
  // The interval `%+1` has ffprobe read only the first second, which is enough to meet the first
  // frame of each stream.
  const std::string text =
      resize_run({"ffprobe", "-v", "error", "-read_intervals", "%+1", "-show_entries",
                  "stream=index,codec_type,codec_name:frame=stream_index,media_type,best_effort_timestamp_time", "-of",
                  "json", "file:" + file.string()});
  const Json doc = Json::parse(text, nullptr, false);
  // Text that is not JSON, such as the message of a failed run, goes into both fields, so the
  // failing expectation prints the reason.
  if (doc.is_discarded()) return {text, text};
  ResizeFirstFrames first;
  for (const Json& frame : doc.value("frames", Json::array())) {
    const std::string type = frame.value("media_type", "");
    std::string* slot = type == "video" ? &first.video : type == "audio" ? &first.sound : nullptr;
    // Frames of other media types have no slot, and a filled slot is left alone, so the first
    // frame listed for each type wins.
    if (!slot || !slot->empty()) continue;
    std::string codec;
    // A frame carries only its stream's index, so the codec is looked up in the stream list. The
    // defaults -1 and -2 differ on purpose: a stream and a frame that both lack an index must not
    // match.
    for (const Json& stream : doc.value("streams", Json::array()))
      if (stream.value("index", -1) == frame.value("stream_index", -2)) codec = stream.value("codec_name", "");
    char when[32];
    // A frame without a timestamp becomes "-1.000", which cannot pass for a start at "0.000".
    // Rounding to three decimals also lets a start less than half a millisecond off zero count as
    // 0.
    std::snprintf(when, sizeof when, "%.3f", std::stod(frame.value("best_effort_timestamp_time", "-1")));
    *slot = codec + "@" + when;
  }
  return first;
}

std::vector<std::string> resize_names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting makes the listing comparable with a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(MediaPassResize, FilterAndAudioArguments) {
  // The factor is capped at 1, so a small picture keeps its size, and halving, cutting and
  // doubling makes each side even. For 640x360 the factor is 200/640 = 0.3125: the width becomes
  // 200 and the height 112.5, cut to 112. The commas inside max() are escaped because a bare comma
  // would end the filter.
  EXPECT_EQ(media::pass_resize_filter(200),
            "scale=w='trunc(iw*min(1,200/max(iw\\,ih))/2)*2':h='trunc(ih*min(1,200/max(iw\\,ih))/2)*2':flags=lanczos");
  using types::AudioMode;
  EXPECT_EQ(media::pass_resize_audio_mode(std::nullopt), AudioMode::Copy);
  EXPECT_EQ(media::pass_resize_audio_mode("discard"), AudioMode::Discard);
  // Modes are matched with their exact case, and an unknown one falls back to Copy instead of
  // failing.
  EXPECT_EQ(media::pass_resize_audio_mode("Discard"), AudioMode::Copy);
  EXPECT_EQ(media::pass_resize_audio_mode("transcode"), AudioMode::Transcode);
  EXPECT_EQ(media::pass_resize_audio_mode("copy"), AudioMode::Copy);
  EXPECT_EQ(media::pass_resize_audio_mode("mute"), AudioMode::Copy);
}

class MediaRewrite : public MediaTest {};

TEST_F(MediaRewrite, PassResizeShrinksToEvenSidesAndHandlesAudio) {
  const std::string out = (dir() / "small.mp4").string();
  Answer a = call("run_pass_resize",
                  {{"inputFile", clip("big.mp4")}, {"outputPath", out}, {"longestEdgePx", 90}, {"audioMode", "discard"}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, out);
  Probe p = probe(out);
  EXPECT_EQ(p.video.value("width", 0), 90);
  EXPECT_EQ(p.video.value("height", 0), 50);  // 50.625 cut to an even 50
  EXPECT_TRUE(p.audio.is_null());
  // The whole log is compared, not just its first line, so this check has to come before the
  // second call.
  EXPECT_EQ(app.log_lines(), std::vector<std::string>{"[tavro] Pass resize: longest edge -> 90 px (" + clip("big.mp4") +
                                                      " -> " + out + ")"});

  // Never enlarged; the audio stays with any other mode.
  Answer kept = call("run_pass_resize",
                     {{"inputFile", clip("av.mp4")}, {"outputPath", out}, {"longestEdgePx", 1000}, {"audioMode", nullptr}});
  ASSERT_TRUE(kept.ok) << kept.value;
  // The second pass wrote to the same path, so a width of 64 instead of the earlier 90 also shows
  // that the old output was replaced.
  Probe k = probe(out);
  EXPECT_EQ(k.video.value("width", 0), 64);
  EXPECT_EQ(k.audio.value("codec_name", ""), "aac");
}

// Every container a pass may write, with its sound copied (no mode) and transcoded, and without
// sound where the container takes other video options: the file holds exactly the source's frames
// at a constant rate, its video and sound start at 0, its codecs are ones the container holds, and
// nothing the sound's re-mux used stays beside it.
TEST_F(MediaRewrite, PassResizeWritesEveryContainerFrameExactWithItsSound) {
  struct Case {
    const char* container;
    // Held as JSON so that a null, meaning no mode was chosen, can be passed to the command as it
    // is.
    Json mode;
    const char* video;
    const char* sound;  // the first decoded sound, "" for none
  };
  const std::vector<Case> cases{
      {"mp4", nullptr, "h264@0.000", "aac@0.000"},     {"mp4", "transcode", "h264@0.000", "aac@0.000"},
      {"mkv", nullptr, "h264@0.000", "aac@0.000"},     {"mkv", "transcode", "h264@0.000", "aac@0.000"},
      {"mov", nullptr, "h264@0.000", "aac@0.000"},     {"mov", "transcode", "h264@0.000", "aac@0.000"},
      {"avi", nullptr, "h264@0.000", "aac@0.000"},     {"avi", "transcode", "h264@0.000", "aac@0.000"},
      {"avi", "discard", "h264@0.000", ""},
      // WebM holds neither H.264 nor AAC.
      {"webm", nullptr, "vp9@0.000", "opus@0.000"},    {"webm", "transcode", "vp9@0.000", "opus@0.000"},
      {"webm", "discard", "vp9@0.000", ""},
  };
  for (const Case& c : cases) {
    // A null mode has no string to read; it is named "copy" here only for the trace and the folder
    // name, while the call still gets the null.
    const std::string mode = c.mode.is_null() ? "copy" : c.mode.get<std::string>();
    SCOPED_TRACE(std::string(c.container) + " " + mode);
    // Each case gets a folder of its own, so the listing at the end can show nothing but what this
    // one pass left behind.
    const fs::path out_dir = folder(std::string(c.container) + "-" + mode);
    const fs::path out = out_dir / (std::string("small.") + c.container);
    Answer a = call("run_pass_resize",
                    {{"inputFile", clip("big.mp4")}, {"outputPath", out.string()}, {"longestEdgePx", 64}, {"audioMode", c.mode}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, out.string());
    const ResizeFirstFrames first = resize_first_frames(out);
    EXPECT_EQ(first.video, c.video);
    EXPECT_EQ(first.sound, c.sound);
    // The 16:9 source at a longest edge of 64 gives 64x36. A file that starts late or has gaps
    // would be filled up with repeated frames by this reader and count more than 30.
    EXPECT_EQ(resize_decoded_frames(out, 64, 36), 30u);
    EXPECT_EQ(resize_names_in(out_dir), std::vector<std::string>{out.filename().string()});
  }
}

// A sound the container cannot hold (Opus copied into AVI) fails the pass with the command's text;
// the earlier output stays as it was and no scratch file of the encode or the re-mux is left.
TEST_F(MediaRewrite, PassResizeFailingItsSoundLeavesNothingBehind) {
  const fs::path out_dir = folder("out");
  const fs::path out = out_dir / "small.avi";
  rewrite_put_text(out, "the earlier output");
  // `audioMode` is left out altogether, which has to act like a null and copy the sound.
  Answer a = call("run_pass_resize", {{"inputFile", clip("opus.mkv")}, {"outputPath", out.string()}, {"longestEdgePx", 64}});
  ASSERT_FALSE(a.ok) << a.value;
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with
  // this prefix". The other prefix checks work the same way.
  EXPECT_EQ(a.error().rfind("Pass resize failed: ", 0), 0u) << a.error();
  EXPECT_EQ(rewrite_text_of(out), "the earlier output");
  EXPECT_EQ(resize_names_in(out_dir), std::vector<std::string>{"small.avi"});
}

TEST_F(MediaRewrite, PassResizeChecksItsArgumentsFirst) {
  const std::string missing = (dir() / "missing.mp4").string(), x = (dir() / "x.mp4").string();
  // Both the edge and the input are wrong here, and the edge is reported: the size is checked
  // before the file is looked for. With 64, the smallest edge allowed, the same call gets as far
  // as the missing file.
  EXPECT_EQ(call("run_pass_resize", {{"inputFile", missing}, {"outputPath", x}, {"longestEdgePx", 63}})
                .error(),
            "longest_edge_px must be at least 64");
  EXPECT_EQ(call("run_pass_resize", {{"inputFile", missing}, {"outputPath", x}, {"longestEdgePx", 64}})
                .error(),
            "Input file not found");
  // A negative number cannot become a u32, so it is refused while the arguments are decoded and
  // never meets the minimum of 64.
  EXPECT_EQ(call("run_pass_resize", {{"inputFile", clip("av.mp4")}, {"outputPath", "o.mp4"}, {"longestEdgePx", -1}})
                .error(),
            "invalid args `longestEdgePx` for command `run_pass_resize`: invalid value: integer `-1`, expected u32");
  // A missing output folder is not created; it fails the pass itself, hence the command's own
  // prefix in front of the cause.
  EXPECT_EQ(call("run_pass_resize",
                 {{"inputFile", clip("av.mp4")}, {"outputPath", (dir() / "no" / "o.mp4").string()}, {"longestEdgePx", 64}})
                .error()
                .rfind("Pass resize failed: ", 0),
            0u);
}

// Only the last extension is cut, a leading dot belongs to the name, and a trailing slash is
// ignored. Joining adds a slash only where one is lacking, and an empty folder adds none, since
// "/anim.mkv" would point at the root.
TEST(MediaGif, StemAndJoinRules) {
  EXPECT_EQ(media::path_stem("/in/anim.gif"), "anim");
  EXPECT_EQ(media::path_stem("clip.final.gif"), "clip.final");
  EXPECT_EQ(media::path_stem("/in/.gif"), ".gif");
  EXPECT_EQ(media::path_stem("/in/noext/"), "noext");
  EXPECT_EQ(media::path_stem(""), "");
  EXPECT_EQ(media::path_stem("/"), "");
  EXPECT_EQ(media::path_stem("/in/.."), "");
  EXPECT_EQ(media::join_path("/out", "anim.mkv"), "/out/anim.mkv");
  EXPECT_EQ(media::join_path("/out/", "anim.mkv"), "/out/anim.mkv");
  EXPECT_EQ(media::join_path("", "anim.mkv"), "anim.mkv");
}

TEST_F(MediaRewrite, GifRoundTrip) {
  const std::string gif = (dir() / "anim.gif").string();
  Answer enc = call("encode_to_gif", {{"inputPath", clip("av.mp4")}, {"outputPath", gif}});
  ASSERT_TRUE(enc.ok) << enc.value;
  EXPECT_EQ(enc.value, gif);
  Probe g = probe(gif);
  EXPECT_EQ(g.video.value("codec_name", ""), "gif");
  EXPECT_EQ(g.video.value("width", 0), 64);
  EXPECT_EQ(g.frames(), 30);

  fs::path out = folder("out");
  // The folder is given with a trailing slash, yet the answer must hold a single one. The file
  // name comes from the GIF's stem: anim.gif becomes anim.mkv.
  Answer dec = call("convert_gif_to_video", {{"gifPath", gif}, {"outputDir", out.string() + "/"}});
  ASSERT_TRUE(dec.ok) << dec.value;
  EXPECT_EQ(dec.value, (out / "anim.mkv").string());
  Probe v = probe(out / "anim.mkv");
  EXPECT_EQ(v.video.value("codec_name", ""), "h264");
  EXPECT_EQ(v.frames(), 30);
  EXPECT_EQ(app.log_lines(), (std::vector<std::string>{"[tavro] Encoding to GIF with palette optimization...",
                                                       "[tavro] Converting GIF to video..."}));
}

TEST_F(MediaRewrite, GifFailuresCarryTheirTexts) {
  Answer enc = call("encode_to_gif", {{"inputPath", (dir() / "missing" / "source.mp4").string()}, {"outputPath", (dir() / "a.gif").string()}});
  EXPECT_EQ(enc.error().rfind("GIF encoding failed: ", 0), 0u);
  // The text must name the input that could not be opened, so FFmpeg's own message has to be part
  // of it. The conversion below answers a fixed text instead.
  EXPECT_NE(enc.error().find("/missing/source.mp4"), std::string::npos);
  EXPECT_EQ(call("convert_gif_to_video", {{"gifPath", clip("av.mp4")}, {"outputDir", (dir() / "missing").string()}}).error(),
            "GIF conversion failed");
  EXPECT_EQ(app.log_lines().size(), 2u);  // each line went out before FFmpeg failed
}

TEST_F(MediaRewrite, FpsCapDropsFramesOfFasterSources) {
  const std::string out = (dir() / "capped.mp4").string();
  Answer a = call("cap_output_fps", {{"inputPath", clip("fast60.mp4")}, {"outputPath", out}, {"maxFps", 30}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, out);
  Probe p = probe(out);
  EXPECT_DOUBLE_EQ(p.fps(), 30);
  // 30 frames at 30 fps still make one second: frames are dropped, and the clip is not slowed
  // down.
  EXPECT_EQ(p.frames(), 30);
  EXPECT_EQ(p.audio.value("codec_name", ""), "aac");
  EXPECT_EQ(app.log_lines().front(), "[tavro] Capping output FPS to 30...");
}

TEST_F(MediaRewrite, FpsCapNeverRaisesASlowerSourcesRate) {
  const std::string out = (dir() / "capped.mp4").string();
  Answer a = call("cap_output_fps", {{"inputPath", clip("slow24.mp4")}, {"outputPath", out}, {"maxFps", 30}});
  ASSERT_TRUE(a.ok) << a.value;
  Probe p = probe(out);
  EXPECT_DOUBLE_EQ(p.fps(), 24);
  EXPECT_EQ(p.frames(), 24);
  // A new encode would hardly come out at the same byte count, so equal sizes point to a source
  // below the cap being passed on as it is.
  EXPECT_EQ(fs::file_size(out), fs::file_size(clip("slow24.mp4")));
}

TEST_F(MediaRewrite, LoopRepeatsAShortSourceUpToTheMinimum) {
  const std::string out = (dir() / "looped.mp4").string();
  Answer a = call("loop_to_duration", {{"inputPath", clip("av.mp4")}, {"outputPath", out}, {"minDurationSecs", 2.5}});
  ASSERT_TRUE(a.ok) << a.value;
  Probe p = probe(out);
  // The source lasts one second, so it takes three plays to reach 2.5 s, and the last must be cut:
  // three whole plays would give 3.0 s, far outside the tolerance.
  EXPECT_NEAR(p.duration, 2.5, 0.1);
  EXPECT_EQ(app.log_lines().front(), "[tavro] Looping output to 2.5s minimum...");
}

TEST_F(MediaRewrite, LoopNeverShortensALongerSource) {
  const std::string out = (dir() / "looped.mp4").string();
  Answer a = call("loop_to_duration", {{"inputPath", clip("av.mp4")}, {"outputPath", out}, {"minDurationSecs", 0.5}});
  ASSERT_TRUE(a.ok) << a.value;
  Probe p = probe(out);
  // The duration is a minimum, not a target: a one-second source asked for 0.5 s keeps its full
  // length and all 30 frames.
  EXPECT_NEAR(p.duration, 1.0, 0.05);
  EXPECT_EQ(p.frames(), 30);
}

TEST_F(MediaRewrite, RewriteFailuresQuoteFfmpeg) {
  const std::string missing = (dir() / "missing.mp4").string();
  Answer cap = call("cap_output_fps", {{"inputPath", missing}, {"outputPath", (dir() / "o.mp4").string()}, {"maxFps", 30}});
  EXPECT_EQ(cap.error().rfind("FPS cap failed: ", 0), 0u);
  EXPECT_NE(cap.error().find("missing.mp4"), std::string::npos);
  Answer loop = call("loop_to_duration",
                     {{"inputPath", missing}, {"outputPath", (dir() / "o.mp4").string()}, {"minDurationSecs", 3}});
  EXPECT_EQ(loop.error().rfind("Loop to duration failed: ", 0), 0u);
  // The paths need not exist, because the fractional rate is refused while the arguments are
  // decoded, before the command's work starts.
  EXPECT_EQ(call("cap_output_fps", {{"inputPath", "a"}, {"outputPath", "b"}, {"maxFps", 29.97}}).error(),
            "invalid args `maxFps` for command `cap_output_fps`: invalid type: floating point `29.97`, expected u32");
}

// FFmpeg exits with 0 after failing to write its trailer on a full disk; each rewrite must then
// leave the earlier output as it was, leave no temporary file and answer the cause.
TEST_F(MediaRewrite, FullDiskLeavesTheEarlierOutputAndAnswersTheCause) {
  struct Case {
    const char* command;
    // The arguments lack `outputPath`, since the disk it lies on is mounted anew for each case; it
    // is added to a copy inside the loop.
    Json args;
    const char* prefix;
  };
  const std::vector<Case> cases{
      {"cap_output_fps", {{"inputPath", clip("fast60.mp4")}, {"maxFps", 30}}, "FPS cap failed: "},
      {"loop_to_duration", {{"inputPath", clip("av.mp4")}, {"minDurationSecs", 2.5}}, "Loop to duration failed: "},
      {"run_pass_resize", {{"inputFile", clip("big.mp4")}, {"longestEdgePx", 90}}, "Pass resize failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    test::SmallDisk disk(1024);
    // Without the right to mount, the skip leaves the whole test and not just this case.
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const fs::path out = disk.path() / "out.mp4";
    // The earlier output must be written before the disk is filled, or its own text might not fit.
    rewrite_put_text(out, "the earlier output");
    disk.leave_free(8);
    Json args = c.args;
    args["outputPath"] = out.string();
    Answer a = call(c.command, args);
    ASSERT_FALSE(a.ok) << a.value;
    EXPECT_EQ(a.error().rfind(c.prefix, 0), 0u) << a.error();
    EXPECT_NE(a.error().find("No space left on device"), std::string::npos) << a.error();
    // The bound keeps the answer to the cause; a quoted FFmpeg log would soon exceed it.
    EXPECT_LT(a.error().size(), 800u) << a.error();
    EXPECT_EQ(rewrite_text_of(out), "the earlier output");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(disk.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The filler belongs to the disk's setup, so anything beyond these two names would be a
    // temporary file of the rewrite.
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "out.mp4"}));
  }
}

// A failing child's banner, configuration and stream descriptions stay out of the failure text;
// the line that names the cause comes first.
TEST_F(MediaRewrite, FailureTextsLeadWithTheCause) {
  const fs::path broken = dir() / "broken.mp4";
  rewrite_put_text(broken, "not a video at all");
  Answer cap = call("cap_output_fps",
                    {{"inputPath", broken.string()}, {"outputPath", (dir() / "o.mp4").string()}, {"maxFps", 30}});
  ASSERT_FALSE(cap.ok);
  const std::string text = cap.error();
  EXPECT_EQ(text.rfind("FPS cap failed: ", 0), 0u) << text;
  EXPECT_NE(text.find("Invalid data found when processing input"), std::string::npos) << text;
  for (const char* noise : {"ffmpeg version", "configuration:", "libavcodec", "built with"})
    EXPECT_EQ(text.find(noise), std::string::npos) << noise << " in " << text;
}

// A NUL inside a path would cut it short: the rewrite is refused and nothing is written.
TEST_F(MediaRewrite, PathsWithControlCharactersAreRefused) {
  const std::string cut = (dir() / "a").string();
  // The length 6 counts the NUL and the five characters after it; without it the string would end
  // at the NUL and be empty. Read as a C string, the path would stop at `cut`, which is why the
  // test looks for a file there afterwards.
  Answer cap = call("cap_output_fps", {{"inputPath", clip("fast60.mp4")}, {"outputPath", cut + std::string("\0b.mp4", 6)},
                                       {"maxFps", 30}});
  EXPECT_EQ(cap.error(), "invalid args `outputPath` for command `cap_output_fps`: a path or name must not contain control "
                         "characters (found U+0000)");
  Answer loop = call("loop_to_duration", {{"inputPath", clip("av.mp4") + std::string("\0x", 2)},
                                          {"outputPath", (dir() / "o.mp4").string()}, {"minDurationSecs", 3}});
  EXPECT_EQ(loop.error().rfind("invalid args `inputPath` for command `loop_to_duration`: ", 0), 0u) << loop.error();
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_FALSE(fs::exists(dir() / "o.mp4"));
}

// A named pipe given where a media file belongs is refused at once instead of blocking a thread.
TEST_F(MediaRewrite, NamedPipesAreRefusedAtOnce) {
  const fs::path fifo = dir() / "pipe.mp4";
  // Opening a pipe for reading waits until someone opens it for writing, and nobody does here, so
  // a command that opened it would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string refused = fifo.string() + " is a named pipe, not a regular file";
  const std::string info = call("get_media_info", {{"filePath", fifo.string()}}).error();
  // get_media_info may put words of its own around the refusal, so the text is searched for; the
  // cap must answer exactly this text, for a pipe as input and as output alike.
  EXPECT_NE(info.find(refused), std::string::npos) << info;
  EXPECT_EQ(call("cap_output_fps", {{"inputPath", fifo.string()}, {"outputPath", (dir() / "o.mp4").string()}, {"maxFps", 30}})
                .error(),
            refused);
  EXPECT_EQ(call("cap_output_fps", {{"inputPath", clip("fast60.mp4")}, {"outputPath", fifo.string()}, {"maxFps", 30}})
                .error(),
            refused);
}

#include "core/pipeline/active_pipelines.h"
#include "core/pipeline/audio_remux.h"
#include "core/pipeline/output_reservations.h"
#include "core/pipeline/carried_streams.h"
#include "core/pipeline/pipeline_error.h"
#include "core/pipeline/pipeline_job_factory.h"
#include "core/pipeline/run_pipeline_job.h"
#include "pipeline_test_support.h"
#include "support/small_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tavro::pipeline;
using namespace tavro::pipeline::test;
using tavro::types::AudioMode;

TEST(PipelineAudioRemux, TemporaryNameBesideTheOutput) {
  EXPECT_EQ(muxed_temp_path("/v/movie.mov"), "/v/movie_muxed_tmp.mov");
  EXPECT_EQ(muxed_temp_path("/v/movie"), "/v/movie_muxed_tmp");
  // A bare file name gets "./" in front, so the temporary file still lands in the output's folder.
  EXPECT_EQ(muxed_temp_path("movie.mkv"), "./movie_muxed_tmp.mkv");
  // A leading dot does not start an extension: ".mp4" is all stem, so the suffix goes at the very
  // end.
  EXPECT_EQ(muxed_temp_path("/v/.mp4"), "/v/.mp4_muxed_tmp");
}

TEST(PipelineAudioRemux, CopiesTranscodesOrLeavesTheOutput) {
  TempDir dir;
  PathMediaTools tools;
  const fs::path source = dir / "source.mkv", silent = dir / "silent.mp4";
  make_clip(source, 15, "30", true);
  make_clip(silent, 15, "30", false);
  // Each case works on its own copy of the silent clip, because a successful mux replaces the file
  // it is given.
  auto video_only = [&](const std::string& name) {
    fs::copy_file(silent, dir / name);
    return dir / name;
  };

  fs::path copied = video_only("copy.mp4");
  mux_source_audio(tools, copied, source, AudioMode::Copy, std::string("Upscaled with tavro - x"));
  json probe = probe_json(copied);
  EXPECT_EQ(stream_of(probe, "audio").value("codec_name", ""), "aac");
  EXPECT_EQ(probe["format"]["tags"].value("comment", ""), "Upscaled with tavro - x");
  EXPECT_FALSE(fs::exists(muxed_temp_path(copied)));

  fs::path transcoded = video_only("transcode.mkv");
  mux_source_audio(tools, transcoded, source, AudioMode::Transcode, std::nullopt);
  EXPECT_EQ(stream_of(probe_json(transcoded), "audio").value("codec_name", ""), "aac");

  fs::path untouched = video_only("untouched.mp4");
  // The whole content is kept, so that a rewrite into an equally playable file would show as well.
  const auto before = read_text(untouched);
  mux_source_audio(tools, untouched, source, AudioMode::Discard, std::nullopt);
  mux_source_audio(tools, untouched, silent, AudioMode::Copy, std::nullopt);  // no audio to take
  EXPECT_EQ(read_text(untouched), before);

  // FFmpeg refuses (the "output" is no video): the answer says why, naming the file without its
  // folder; the output stays, the temporary file is removed.
  fs::path bogus = dir / "bogus.mp4";
  write_text(bogus, "not a video");
  try {
    mux_source_audio(tools, bogus, source, AudioMode::Copy, std::nullopt);
    FAIL();
  } catch (const PipelineError& e) {
    EXPECT_STREQ(e.what(), "Audio mux FFmpeg failed: bogus.mp4: Invalid data found when processing input");
  }
  EXPECT_EQ(read_text(bogus), "not a video");
  EXPECT_FALSE(fs::exists(muxed_temp_path(bogus)));
}

// AVI cannot hold Opus: copying the source's Opus sound fails in FFmpeg's header write, and the
// answer carries FFmpeg's cause. The video-only output stays and no scratch file is left.
TEST(PipelineAudioRemux, RefusedMuxNamesFfmpegsCauseAndLeavesNothingBehind) {
  TempDir dir;
  PathMediaTools tools;
  const fs::path source = dir / "source.mkv", output = dir / "out.avi";
  auto made = run_tool("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=30", "-f", "lavfi",
                                  "-i", "sine=sample_rate=48000", "-frames:v", "15", "-shortest", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-c:a", "libopus", source.string()});
  ASSERT_TRUE(made.status.success()) << made.err;
  // The output has to be a sound AVI with video in it, so that the Opus stream is the only thing
  // FFmpeg can refuse.
  made = run_tool("ffmpeg", {"-y", "-v", "error", "-i", source.string(), "-an", "-c:v", "mpeg4", output.string()});
  ASSERT_TRUE(made.status.success()) << made.err;
  const auto before = read_text(output);
  try {
    mux_source_audio(tools, output, source, AudioMode::Copy, std::nullopt);
    FAIL() << "Opus went into AVI";
  } catch (const PipelineError& e) {
    const std::string what = e.what();
    // rfind with position 0 matches only at the start, so this is a prefix test; the rest of
    // FFmpeg's message is left open.
    EXPECT_EQ(what.rfind("Audio mux FFmpeg failed: Could not write header for output file", 0), 0u) << what;
    EXPECT_EQ(what.find(dir.path().string()), std::string::npos) << what;
    // FFmpeg's log prefixes carry the address of the component that speaks, as in "[avi @ 0x...]";
    // these must be gone from the answer.
    EXPECT_EQ(what.find("0x"), std::string::npos) << what;
  }
  EXPECT_EQ(read_text(output), before);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  // Directory order is not defined, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"out.avi", "source.mkv"}));
}

// Every audio stream goes into every container; subtitles as the container can hold them, and
// what it cannot hold is named.
TEST(PipelineAudioRemux, CarriesEverySoundAndTheSubtitlesTheContainerHolds) {
  // Each entry is stream index, kind, codec and language. The picture-based hdmv_pgs_subtitle
  // cannot become text, which is why the mp4, mov and webm cases leave out stream 4.
  const std::vector<SourceStream> source = {{0, "video", "h264", ""},          {1, "audio", "aac", "eng"},
                                            {2, "audio", "ac3", "fra"},         {3, "subtitle", "subrip", "eng"},
                                            {4, "subtitle", "hdmv_pgs_subtitle", "deu"}, {5, "subtitle", "webvtt", ""}};
  // The converted flags run parallel to the subtitles: for webm, stream 3 (subrip) is turned into
  // webvtt and stream 5 already is webvtt, hence {true, false}. The text codec is empty when
  // nothing is converted, and a left-out stream without a language is named by its codec alone.
  struct Case {
    const char* output;
    std::vector<int> subtitles;
    std::vector<bool> converted;
    std::string text_codec;
    std::vector<std::string> left_out;
  };
  const std::vector<Case> cases = {
      {"/o/a.mkv", {3, 4, 5}, {false, false, false}, "", {}},
      {"/o/a.MP4", {3, 5}, {true, true}, "mov_text", {"subtitle stream 4 (hdmv_pgs_subtitle, deu)"}},
      {"/o/a.mov", {3, 5}, {true, true}, "mov_text", {"subtitle stream 4 (hdmv_pgs_subtitle, deu)"}},
      {"/o/a.webm", {3, 5}, {true, false}, "webvtt", {"subtitle stream 4 (hdmv_pgs_subtitle, deu)"}},
      {"/o/a.avi",
       {},
       {},
       "",
       {"subtitle stream 3 (subrip, eng)", "subtitle stream 4 (hdmv_pgs_subtitle, deu)", "subtitle stream 5 (webvtt)"}},
  };
  for (const Case& c : cases) {
    const CarriedStreams carried = plan_carried_streams(source, c.output, AudioMode::Copy);
    EXPECT_EQ(carried.audio, (std::vector<int>{1, 2})) << c.output;
    EXPECT_EQ(carried.subtitles, c.subtitles) << c.output;
    EXPECT_EQ(carried.subtitle_converted, c.converted) << c.output;
    EXPECT_EQ(carried.text_codec, c.text_codec) << c.output;
    EXPECT_EQ(carried.left_out, c.left_out) << c.output;
  }
  EXPECT_TRUE(plan_carried_streams(source, "/o/a.mp4", AudioMode::Discard).audio.empty());
}

// WebM holds only Opus and Vorbis: other sound, and sound to transcode, goes in as Opus.
TEST(PipelineAudioRemux, WebmSoundThatCannotGoInAsItIsBecomesOpus) {
  using Streams = std::vector<SourceStream>;
  const Streams open_sound = {{0, "video", "vp9", ""}, {1, "audio", "opus", ""}, {2, "audio", "vorbis", ""}};
  // The two aac streams make sure a codec is named only once. Vorbis can stay as it is and the
  // subtitle is no sound, so a copy reports "aac, ac3".
  const Streams mixed = {{0, "video", "h264", ""}, {1, "audio", "aac", ""}, {2, "audio", "vorbis", ""},
                         {3, "audio", "aac", ""}, {4, "audio", "ac3", ""}, {5, "subtitle", "subrip", ""}};
  struct Case {
    std::optional<Streams> source;
    AudioMode mode;
    std::optional<std::string> replaced;
  };
  // No value means that nothing has to be replaced. Transcoding replaces even sound that WebM
  // could hold, and a source whose streams are not known counts as needing Opus.
  const std::vector<Case> cases = {
      {open_sound, AudioMode::Copy, std::nullopt},
      {open_sound, AudioMode::Transcode, "opus, vorbis"},
      {mixed, AudioMode::Copy, "aac, ac3"},
      {std::nullopt, AudioMode::Copy, "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(sound_replaced_by_opus(c.source, c.mode), c.replaced);
  EXPECT_TRUE(holds_only_opus_or_vorbis("/o/a.WebM"));
  EXPECT_FALSE(holds_only_opus_or_vorbis("/o/a.mkv"));

  // Copying AAC sound into a WebM output brings it in as Opus, its first sound at the video's start.
  TempDir dir;
  PathMediaTools tools;
  const fs::path source = dir / "source.mp4", output = dir / "out.webm";
  make_clip(source, 15, "30", true);
  auto made = run_tool("ffmpeg", {"-y", "-v", "error", "-i", source.string(), "-an", "-c:v", "libvpx-vp9", "-deadline",
                                  "realtime", output.string()});
  ASSERT_TRUE(made.status.success()) << made.err;
  std::vector<std::string> lines;
  mux_source_audio(tools, output, source, AudioMode::Copy, std::nullopt, std::nullopt,
                   [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(stream_of(probe_json(output), "audio").value("codec_name", ""), "opus");
  // Only the first half second is decoded, which is enough to see the time of the first audio
  // frame. Sound that started late would show a time above zero here.
  auto first = run_tool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-read_intervals", "%+0.5", "-show_entries",
                                    "frame=pts_time", "-of", "csv=p=0", output.string()});
  EXPECT_EQ(first.out.substr(0, first.out.find('\n')), "0.000000");
  EXPECT_EQ(lines, (std::vector<std::string>{"[tavro] WebM cannot hold aac sound: the sound of source.mp4 goes in as Opus"}));
  // Only the source and the output may remain; a third entry would be a leftover temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A full disk makes FFmpeg fail the trailer yet exit with 0: the video-only output must stay.
TEST(PipelineAudioRemux, FullDiskKeepsTheVideoOnlyOutput) {
  tavro::test::SmallDisk disk(512);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  TempDir dir;
  PathMediaTools tools;
  const fs::path source = dir / "source.mkv";
  make_clip(source, 30, "30", true);
  // Only the output is on the small disk. The temporary file is made beside it, so that is where
  // the space runs out, while the source stays readable.
  const fs::path output = disk.path() / "out.mp4";
  make_clip(output, 30, "30", false);
  const auto before = read_text(output);
  // Filled only after the output has been written and read back, otherwise making the clip would
  // itself fail.
  disk.leave_free(4);
  try {
    mux_source_audio(tools, output, source, AudioMode::Copy, std::nullopt);
    FAIL() << "the re-mux reported success on a full disk";
  } catch (const PipelineError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Audio mux FFmpeg failed: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_text(output), before);
  EXPECT_FALSE(fs::exists(muxed_temp_path(output)));
}

namespace {

struct SyncCase {
  const char* name;
  std::string rate;        // the source's frame rate
  std::string vspipe_fps;  // the rate of the Y4M the stand-in writes
  int source_frames;
  int factor;              // interpolation multiplier
  bool variable_rate;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages in place of the
// raw bytes of the struct.
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class PipelineAvSync : public ::testing::TestWithParam<SyncCase> {};

// Expects a fraction: "24000/1001" gives about 23.976. Without a slash both halves would be the
// whole text, so "30" would give 1.
double rate_of(const std::string& fraction) {
  auto slash = fraction.find('/');
  return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

}  // namespace

// The output keeps the source's length (within one output frame per interpolated source frame)
// and its sound, for constant, NTSC-fractional and variable frame rates.
TEST_P(PipelineAvSync, OutputDurationMatchesTheSourceAndKeepsAudio) {
  const SyncCase& c = GetParam();
  FakeRuntime rt;
  TestHost host(rt);
  LogRecorder log;
  PathMediaTools tools;
  fs::path source = rt.dir / "source.mkv";
  // The variable clip puts frame N at (N + floor(N/3)) / 30 s, so frames 0 to 5 sit at 0, 1, 2, 4,
  // 5 and 6 thirtieths of a second.
  if (!c.variable_rate) {
    make_clip(source, c.source_frames, c.rate, true);
  } else {
    // Every third frame held twice as long: a variable-rate clip.
    auto r = run_tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=30", "-f",
                                 "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-frames:v",
                                 std::to_string(c.source_frames), "-vf", "setpts='N/30/TB+floor(N/3)/30/TB'",
                                 "-fps_mode", "vfr", "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                                 "aac", source.string()});
    ASSERT_TRUE(r.status.success()) << r.err;
  }
  json src = probe_json(source);
  // Measured from the finished file rather than worked out from frames and rate, as the sound and
  // the variable timing also shape the length.
  const double source_duration = std::stod(src["format"]["duration"].get<std::string>());
  // The script renders at a constant rate; for a variable-rate source it spreads the frames
  // evenly over the source's duration.
  const int frames = c.source_frames * c.factor;
  std::string fps = c.vspipe_fps;
  // The rate is written in thousandths to keep it a fraction: 45 frames over a 2 s source would
  // give 22500/1000.
  if (c.variable_rate) fps = std::to_string(std::lround(frames * 1000.0 / source_duration)) + "/1000";

  ScriptedAdapter adapter;
  RunningPipelines running;
  OutputReservations outputs;
  PipelineServices s{log.sink(), host, tools, running, outputs, nullptr};
  // The return type is spelled out because a lambda would otherwise return a copy. The reference
  // stays valid since the adapter lives until the end of the test.
  s.adapter_for = [&](JobKind) -> const tavro::engine::EngineScript& { return adapter; };
  PipelineJob job = new_pipeline_job(source.string(), (rt.dir / "out.mp4").string(), JobKind::Interpolation);
  job.model = rt.scenario("sync", {{"frames", frames}, {"fps", fps}}).string();
  job.ffmpeg_params = "-c:v libx264 -preset ultrafast";
  job.audio_source = source.string();
  run_pipeline_job(s, job);

  // The second argument asks for the frames to be counted; ffprobe gives nb_read_frames only then,
  // and the last check needs it.
  json out = probe_json(job.output, true);
  const double frame = 1.0 / rate_of(fps);
  // For ntsc_x2 an output frame lasts 1001/48000 s, about 0.0209 s, so the length may differ by
  // two of them plus a millisecond, about 0.043 s.
  EXPECT_NEAR(std::stod(out["format"]["duration"].get<std::string>()), source_duration, frame * c.factor + 1e-3)
      << log.all();
  EXPECT_EQ(stream_of(out, "audio").value("codec_name", ""), "aac");
  // The re-mux ends at the shorter stream: at most one source frame of video may go.
  EXPECT_GE(std::stoi(stream_of(out, "video").value("nb_read_frames", "0")), frames - c.factor);
}

// The last argument makes each case's name part of its test name, so names may hold only letters,
// digits and underscores. The vfr case's own "30/1" is not used, as its rate is worked out from
// the measured length.
INSTANTIATE_TEST_SUITE_P(Rates, PipelineAvSync,
                         ::testing::Values(SyncCase{"cfr30", "30", "30/1", 45, 1, false},
                                           SyncCase{"ntsc", "24000/1001", "24000/1001", 48, 1, false},
                                           SyncCase{"ntsc_x2", "24000/1001", "48000/1001", 48, 2, false},
                                           SyncCase{"vfr", "30", "30/1", 45, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

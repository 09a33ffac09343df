/*
 * Covers cutting segments out of clips and joining them into one file. The first two tests call
 * the building blocks directly: the argument checks, the concat list, the probe parsing and the
 * comparison of extracted streams. The rest run `extract_and_concat_segments` on real clips and
 * count frames, because a cut at the wrong place shows up there first. Each successful run, and
 * the run that fails halfway, must also leave no workspace in the temporary folder.
 */
#include "core/media/segment_join.h"
#include "media_test_support.h"

#include <fstream>

using namespace tavro;
using namespace tavro::mediatest;

namespace {

Json segment(double start, double end, const std::string& clip_path, unsigned index = 0) {
  return {{"startTime", start}, {"endTime", end}, {"originalIndex", index}, {"clipPath", clip_path}};
}

}  // namespace

TEST(MediaSegmentChecks, ArgumentChecksInOrder) {
  using types::VideoSegment;
  // Fields are start, end, original index and path, in that order. `failure_of` gives the thrown
  // text, or "(no failure)" when the check passes.
  auto check = [](std::vector<VideoSegment> s) { return failure_of([&] { media::validate_video_segments(s); }); };
  const std::string file = "/etc/hostname";
  EXPECT_EQ(check({}), "No segments provided");
  EXPECT_EQ(check({{0, std::nan(""), 0, file}}), "Segment 0 has invalid timestamps");
  EXPECT_EQ(check({{5, 5, 0, file}}), "Segment 0 has non-positive duration (start=5, end=5)");
  EXPECT_EQ(check({{2.5, 1.25, 0, file}}), "Segment 0 has non-positive duration (start=2.5, end=1.25)");
  // Both segments are wrong, and the first one's missing file is reported: a segment goes through
  // all its checks before the next is looked at. The text gives the position in the list as well
  // as the source clip's index.
  EXPECT_EQ(check({{0, 1, 3, "/missing.mp4"}, {5, 5, 0, file}}), "Segment 0 (source clip 3) does not exist: /missing.mp4");
  EXPECT_EQ(check({{0, 1, 0, file}, {0, 1, 7, "/etc"}}), "Segment 1 (source clip 7) is not a file: /etc");
  // A negative start is accepted as long as the end lies after it.
  EXPECT_EQ(check({{-1, 1, 0, file}}), "(no failure)");
}

TEST(MediaSegmentChecks, ConcatListAndStreamChecks) {
  // Backslashes become forward slashes, and a quote inside a name closes the quoted text, adds an
  // escaped quote and opens it again.
  EXPECT_EQ(media::concat_list_text({"/tmp/ws/tavro_segment_0.mp4", "C:\\Temp\\it's.mp4"}),
            "file '/tmp/ws/tavro_segment_0.mp4'\nfile 'C:/Temp/it'\\''s.mp4'\n");
  // A duration line follows only those files that have a value; without the list, as above, none
  // is written.
  EXPECT_EQ(media::concat_list_text({"/a.mp4", "/b.mp4", "/c.mp4"}, {1.02, std::nullopt, 0.5}),
            "file '/a.mp4'\nduration 1.02\nfile '/b.mp4'\nfile '/c.mp4'\nduration 0.5\n");

  auto info = [](const std::string& doc) { return failure_of([&] { media::probe_video_stream_info(doc); }); };
  EXPECT_EQ(info("{\"streams\":[],\"format\":{}}"), "No video stream found");
  // The document is 14 characters long, so the missing field is reported at its closing brace.
  EXPECT_EQ(info("{\"streams\":[]}"), "Failed to parse ffprobe JSON: missing field `format` at line 1 column 14");

  media::SegmentStreamInfo a;
  a.video_codec = "h264", a.pix_fmt = "yuv420p", a.width = 64, a.height = 36, a.duration = 1, a.frame_rate = "30/1";
  media::SegmentStreamInfo b = a;
  EXPECT_EQ(media::segment_streams_mismatch({{"a", a}, {"b", b}}), std::nullopt);
  // Each variant changes one field of a matching pair, and `b` is reset from `a` in between, so
  // the failure can come only from that field.
  b.frame_rate = "25/1";
  EXPECT_EQ(media::segment_streams_mismatch({{"a", a}, {"b", b}}), "Extracted segment stream mismatch before concat: b");
  b = a, b.audio_codec = "aac";
  EXPECT_EQ(media::segment_streams_mismatch({{"a", a}, {"b", b}}), "Extracted segment stream mismatch before concat: b");
  b = a, b.duration = 0;
  EXPECT_EQ(media::segment_streams_mismatch({{"a", a}, {"b", b}}), "Extracted segment has invalid duration (0.000s): b");
}

class MediaSegments : public MediaTest {
 protected:
  // The workspace is recognised by its name prefix, so this check must follow any change of that
  // prefix or it would never find one.
  bool workspace_left() {
    for (const auto& e : fs::directory_iterator(temp_dir()))
      if (e.path().filename().string().rfind("tavro_segments_", 0) == 0) return true;
    return false;
  }
};

TEST_F(MediaSegments, OneSegmentOnAKeyFrameIsCopiedDirectly) {
  const std::string out = (dir() / "cut.mp4").string();
  Answer a = call("extract_and_concat_segments", {{"segments", Json::array({segment(0.5, 0.8, clip("keys.mp4"))})},
                                                  {"outputPath", out}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, out);
  Probe p = probe(out);
  // 0.3 s at 30 fps is 9 frames.
  EXPECT_EQ(p.frames(), 9);
  EXPECT_EQ(p.audio.value("codec_name", ""), "aac");
  EXPECT_FALSE(workspace_left());
}

TEST_F(MediaSegments, OneSegmentBetweenKeyFramesHoldsOnlyTheAskedSpan) {
  // The only key frame is at 0 s: a stream copy from 0.5 s would hold 0.8 s of video.
  const std::string out = (dir() / "cut.mp4").string();
  Answer a = call("extract_and_concat_segments", {{"segments", Json::array({segment(0.5, 0.8, clip("av.mp4"))})},
                                                  {"outputPath", out}});
  ASSERT_TRUE(a.ok) << a.value;
  Probe p = probe(out);
  // The frame count tells the two ways apart: 0.8 s from the key frame would be 24 frames, the
  // asked 0.3 s is 9.
  EXPECT_EQ(p.frames(), 9);
  EXPECT_NEAR(p.duration, 0.3, 0.05);
  EXPECT_FALSE(workspace_left());
}

TEST_F(MediaSegments, OneSegmentIntoAMissingFolderTakesTheGeneralRoad) {
  // Neither folder exists yet, and the command must create both. The cut starts at 0 s, on a key
  // frame, so it is the missing folder that sets this case apart from the direct copy.
  const std::string out = (dir() / "new" / "folder" / "cut.mp4").string();
  Answer a = call("extract_and_concat_segments", {{"segments", Json::array({segment(0, 0.5, clip("keys.mp4"))})},
                                                  {"outputPath", out}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(probe(out).frames(), 15);
  EXPECT_FALSE(workspace_left());
}

TEST_F(MediaSegments, JoinsSegmentsOfOneSourceInListOrder) {
  const std::string out = (dir() / "joined.mkv").string();
  Answer a = call("extract_and_concat_segments",
                  {{"segments", Json::array({segment(0.5, 1.0, clip("av.mp4"), 0), segment(0.0, 0.2, clip("av.mp4"), 0)})},
                   {"outputPath", out}});
  ASSERT_TRUE(a.ok) << a.value;
  Probe p = probe(out);
  // 0.5 s gives 15 frames and 0.2 s gives 6.
  EXPECT_EQ(p.frames(), 21);
  EXPECT_EQ(p.audio.value("codec_name", ""), "aac");

  EXPECT_FALSE(workspace_left());
}

TEST_F(MediaSegments, SourcesOfDifferentSizeRateAndAudioAreBroughtToOneForm) {
  // 64x36 at 30 fps with audio, then 48x64 at 25 fps without: joined by copy these would change
  // size and rate mid-stream and lose the audio of the second part.
  const std::string out = (dir() / "joined.mp4").string();
  Answer a = call("extract_and_concat_segments",
                  {{"segments", Json::array({segment(0, 0.5, clip("av.mp4"), 0), segment(0, 0.4, clip("tall25.mp4"), 1)})},
                   {"outputPath", out}});
  ASSERT_TRUE(a.ok) << a.value;
  Probe p = probe(out);
  // The first segment sets the size and rate for the whole file.
  EXPECT_EQ(p.video.value("width", 0), 64);
  EXPECT_EQ(p.video.value("height", 0), 36);
  EXPECT_EQ(p.video.value("r_frame_rate", ""), "30/1");
  // The second part has 10 frames at its own 25 fps; its 0.4 s brought to 30 fps take 12.
  EXPECT_EQ(p.frames(), 15 + 12);
  EXPECT_FALSE(p.audio.is_null());
  EXPECT_NEAR(p.duration, 0.9, 0.1);
  EXPECT_FALSE(workspace_left());
}

TEST_F(MediaSegments, FailuresRemoveTheWorkspace) {
  std::ofstream(dir() / "junk.mp4") << "not a video";
  // The first segment is good, so the failure comes after work has begun and there is something to
  // clean up. The error counts by place in the list: it says segment 1, although the original
  // index is 4.
  Answer a = call("extract_and_concat_segments",
                  {{"segments", Json::array({segment(0, 0.5, clip("av.mp4")), segment(0, 0.5, (dir() / "junk.mp4").string(), 4)})},
                   {"outputPath", (dir() / "o.mp4").string()}});
  // The text quotes FFmpeg's own error, not its version banner.
  EXPECT_EQ(a.error().rfind("FFmpeg failed to extract segment 1: ", 0), 0u) << a.value;
  EXPECT_NE(a.error().find("Invalid data found when processing input"), std::string::npos) << a.value;
  EXPECT_EQ(a.error().find("ffmpeg version"), std::string::npos) << a.value;
  EXPECT_FALSE(workspace_left());
  const std::string o = (dir() / "o.mp4").string();
  EXPECT_EQ(call("extract_and_concat_segments", {{"segments", Json::array()}, {"outputPath", o}}).error(),
            "No segments provided");
  EXPECT_EQ(call("extract_and_concat_segments", {{"segments", Json::array({{{"startTime", 0}}})}, {"outputPath", o}})
                .error(),
            "invalid args `segments` for command `extract_and_concat_segments`: missing field `endTime`");
}

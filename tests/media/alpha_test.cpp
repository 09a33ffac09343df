/*
 * Checks how alpha is detected, extracted and merged, through the media commands and on real
 * clips. The pixel format lookup is held against the list ffprobe reports, and the commands are
 * judged by their answers, by probing the files they write and by the app's log lines. The tests
 * need a working FFmpeg on the PATH, except for the last step, which takes it away on purpose.
 */
#include "core/media/alpha_tools.h"
#include "media_test_support.h"
#include "platform/process/run_to_completion.h"

using namespace tavro;
using namespace tavro::mediatest;

TEST(MediaAlphaFormats, MatchFfmpegsOwnAlphaFlag) {
  EXPECT_TRUE(media::pixel_format_has_alpha("yuva420p"));
  EXPECT_TRUE(media::pixel_format_has_alpha("abgr"));
  EXPECT_TRUE(media::pixel_format_has_alpha("ya8"));
  EXPECT_FALSE(media::pixel_format_has_alpha("yuv420p"));
  EXPECT_FALSE(media::pixel_format_has_alpha("gray"));
  EXPECT_FALSE(media::pixel_format_has_alpha(""));

  // Every pixel format the installed FFmpeg knows, against the alpha flag it reports.
  process::ChildCommand cmd("ffprobe");
  cmd.args({"-v", "error", "-show_pixel_formats", "-of", "json"});
  auto out = process::run_to_completion(cmd);
  ASSERT_TRUE(out.status.success());
  auto formats = Json::parse(out.out)["pixel_formats"];
  // An empty or cut-down list would let the loop below pass without comparing much.
  ASSERT_GT(formats.size(), 100u);
  for (const auto& f : formats) {
    std::string name = f["name"];
    // The flag is a number in ffprobe's JSON, hence the comparison with 1. EXPECT goes on after a
    // mismatch, so one run names each format that differs.
    EXPECT_EQ(media::pixel_format_has_alpha(name), f["flags"]["alpha"] == 1) << name;
  }
}

class MediaAlpha : public MediaTest {};

// A missing file and one without a video stream both answer false and not an error; an ffprobe
// that cannot be started is an error, as the last test shows.
TEST_F(MediaAlpha, TellsAlphaFromOpaqueMissingAndAudioOnlyFiles) {
  EXPECT_EQ(call("detect_alpha_channel", {{"inputPath", clip("argb.mov")}}).value, true);
  EXPECT_EQ(call("detect_alpha_channel", {{"inputPath", clip("av.mp4")}}).value, false);
  EXPECT_EQ(call("detect_alpha_channel", {{"inputPath", (dir() / "missing.mov").string()}}).value, false);
  EXPECT_EQ(call("detect_alpha_channel", {{"inputPath", clip("tone.m4a")}}).value, false);
}

TEST_F(MediaAlpha, SplitProcessAndMergeRoundTrip) {
  // Split the alpha of an ARGB source, merge it back into VP9 with alpha, and split that again:
  // VP9 keeps its alpha as a side plane that only the libvpx decoder reads.
  const std::string alpha = (dir() / "alpha.mp4").string(), merged = (dir() / "merged.webm").string(),
                    again = (dir() / "again.mp4").string();
  Answer ex = call("extract_alpha_channel", {{"inputPath", clip("argb.mov")}, {"outputPath", alpha}});
  // Stops the test here on failure, because each later step reads the file the step before it
  // wrote.
  ASSERT_TRUE(ex.ok) << ex.value;
  EXPECT_EQ(probe(alpha).video.value("codec_name", ""), "h264");

  Answer merge = call("merge_alpha_channel", {{"rgbPath", clip("argb.mov")}, {"alphaPath", alpha}, {"outputPath", merged}});
  ASSERT_TRUE(merge.ok) << merge.value;
  EXPECT_EQ(merge.value, merged);
  Probe m = probe(merged);
  EXPECT_EQ(m.video.value("codec_name", ""), "vp9");
  // WebM marks a VP9 track that carries alpha with this tag; the main plane alone looks like
  // opaque video.
  EXPECT_EQ(m.video["tags"].value("alpha_mode", ""), "1");

  EXPECT_EQ(call("detect_alpha_channel", {{"inputPath", merged}}).value, true);
  Answer ex2 = call("extract_alpha_channel", {{"inputPath", merged}, {"outputPath", again}});
  ASSERT_TRUE(ex2.ok) << ex2.value;
  // Counting the frames shows that the clip came through both splits and the merge whole, not just
  // that a file was written.
  EXPECT_EQ(probe(again).frames(), 5);
  // The detection between the merge and the second split adds no line, as the list is compared in
  // full.
  EXPECT_EQ(app.log_lines(), (std::vector<std::string>{"[tavro] Extracting alpha channel...",
                                                       "[tavro] Merging alpha channel...",
                                                       "[tavro] Extracting alpha channel..."}));
}

TEST_F(MediaAlpha, FailuresCarryTheirTexts) {
  Answer ex = call("extract_alpha_channel", {{"inputPath", clip("av.mp4")}, {"outputPath", (dir() / "a.mp4").string()}});
  EXPECT_EQ(ex.error().rfind("Alpha extraction failed: ", 0), 0u);  // no alpha plane to extract
  Answer merge = call("merge_alpha_channel",
                      {{"rgbPath", (dir() / "missing.mp4").string()}, {"alphaPath", (dir() / "missing.mp4").string()},
                       {"outputPath", (dir() / "m.webm").string()}});
  EXPECT_EQ(merge.error().rfind("Alpha merge failed: ", 0), 0u);
  // The clip's path is fetched while PATH is still intact. PATH then names the test's own folder,
  // which holds no ffprobe, so the start fails with ENOENT, whose text ends the expected message.
  // The calls above need the real PATH, so this step has to stay last.
  const std::string source = clip("argb.mov");
  ::setenv("PATH", dir().c_str(), 1);
  EXPECT_EQ(call("detect_alpha_channel", {{"inputPath", source}}).error(), "ffprobe failed: No such file or directory");
}

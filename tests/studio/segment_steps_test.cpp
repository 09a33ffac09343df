// The studio's own FFmpeg and ffprobe steps: cut arguments, probe answers, concat list texts and
// joins of parts that match and parts that do not.
#include "core/studio/segment_steps.h"

#include "studio_fixture.h"

#include <gtest/gtest.h>

namespace tavro::studiotest {
namespace {

// The parser reads a number on each side of the first 'x'. A leading plus is accepted and a third
// part is dropped, so "1280x720x3" still gives 1280 by 720. A zero size, a missing half, plain
// text and a width too large for 32 bits all give no value instead of a wrong one.
TEST(StudioSegmentSteps, DimensionAnswers) {
  using D = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  const std::vector<std::pair<std::string, D>> cases{
      {"1920x1080", D({1920, 1080})}, {"+1280x720", D({1280, 720})}, {"1280x720x3", D({1280, 720})},
      {"0x0", std::nullopt},          {"1920", std::nullopt},         {"N/A", std::nullopt},
      {"", std::nullopt},             {"99999999999x2", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(studio::parse_dimensions(text), want) << text;
}

TEST(StudioSegmentSteps, ConcatListTexts) {
  // Backslashes become forward slashes. A quote cannot stand inside a quoted path, so the quoting
  // is closed, an escaped quote is written and the quoting is opened again.
  EXPECT_EQ(studio::concat_list_line("C:\\clips\\it's.mp4"), "file 'C:/clips/it'\\''s.mp4'\n");
  EXPECT_EQ(studio::concat_list_name("/out/clip_studio.mp4"), "clip_studio.concat.txt");
  EXPECT_EQ(studio::concat_list_name("/out/render"), "render.concat.txt");
  // A leading dot does not start an extension, so the whole name is kept as the stem.
  EXPECT_EQ(studio::concat_list_name("/out/.hidden"), ".hidden.concat.txt");
}

class StudioSegmentFiles : public StudioTest {};

TEST_F(StudioSegmentFiles, CutsProbesAndJoins) {
  const fs::path clip = root() / "in.mp4";
  make_clip(clip, 50, true);
  pipeline::PathMediaTools tools;
  const fs::path work = root() / "work_dir";
  fs::create_directories(work);

  // The smallest cut the executor makes still yields a readable clip.
  studio::extract_studio_segment_clip(tools, clip.string(), 0, 0.04, work / "tiny.mp4", studio::CutAudio::None);
  EXPECT_EQ(studio::probe_video_dimensions(tools, work / "tiny.mp4"), std::make_pair(64u, 36u));

  // The two numbers are a start and a length, not a start and an end: 1.0 s from 0.4 s at 25 fps
  // gives the 25 frames checked below.
  studio::extract_studio_segment_clip(tools, clip.string(), 0.4, 1.0, work / "one.mp4", studio::CutAudio::FromSource);
  // The source has sound, but this cut asks for a silent track. Both parts then carry audio and
  // can be joined without encoding again.
  studio::extract_studio_segment_clip(tools, clip.string(), 0, 0.6, work / "two.mp4", studio::CutAudio::Silence);
  EXPECT_EQ(count_frames(work / "one.mp4"), 25);
  EXPECT_EQ(probe_entry(work / "two.mp4", "a:0", "stream=sample_rate"), "48000");

  const fs::path out = root() / "joined.mp4";
  auto outcome = studio::concat_studio_segments(tools, {work / "one.mp4", work / "two.mp4"}, out, work);
  EXPECT_FALSE(outcome.reencoded);
  // 25 frames from the first part and 0.6 s * 25 = 15 from the second.
  EXPECT_EQ(count_frames(out), 40);
  EXPECT_FALSE(fs::exists(work / "joined.concat.txt"));

  // The exception is caught by hand because its text is checked: first the step's own prefix, then
  // the reason FFmpeg gave.
  try {
    studio::extract_studio_segment_clip(tools, (root() / "none.mp4").string(), 0, 1, work / "x.mp4",
                                        studio::CutAudio::None);
    ADD_FAILURE() << "cut of a missing file succeeded";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to extract segment clip: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }
}

TEST_F(StudioSegmentFiles, PartsThatDifferAreReencodedNotStreamCopied) {
  pipeline::PathMediaTools tools;
  const fs::path a = root() / "a.mp4";
  make_clip(a, 20, false);
  const fs::path b = root() / "b.mkv";
  // This part has the same size, rate and frame count as the first one but holds HEVC in a
  // Matroska file, so a plain stream copy would not do.
  process::ChildCommand cmd("ffmpeg");
  cmd.args({"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=25", "-frames:v", "20", "-c:v",
            "libx265", "-x265-params", "log-level=error", b.string()});
  ASSERT_TRUE(process::run_to_completion(std::move(cmd)).status.success());

  const fs::path out = root() / "mixed.mp4";
  auto outcome = studio::concat_studio_segments(tools, {a, b}, out, root());
  EXPECT_TRUE(outcome.reencoded);
  EXPECT_EQ(count_frames(out), 40);  // every frame decodes
  EXPECT_EQ(probe_entry(out, "v:0", "stream=codec_name"), "h264");
}

TEST_F(StudioSegmentFiles, AFailedJoinLeavesNothingUnderTheOutputName) {
  pipeline::PathMediaTools tools;
  const fs::path broken = root() / "broken.mp4";
  write_text(broken, "not a video");
  const fs::path out = root() / "out.mp4";
  try {
    studio::concat_studio_segments(tools, {broken}, out, root());
    ADD_FAILURE() << "join of a broken part succeeded";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to concat studio segments: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(fs::exists(out));
  // The output's absence is not enough: a join that fails must also clear away its partial file,
  // which would lie in this folder under another name.
  for (const auto& e : fs::directory_iterator(root()))
    EXPECT_EQ(e.path().filename().string().find("partial"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace tavro::studiotest

/*
 * Checks preview stills and clips at three levels: the pure functions that split a seek and build
 * a filter chain, the registered commands with their error texts, and the extraction functions
 * called directly. Frame accuracy is tested with clips whose brightness encodes the frame number,
 * so a still can be traced back to the frame it shows. Results land in one preview folder, and
 * several tests look at its contents to prove that failed calls leave nothing there.
 */
#include "core/media/preview_effect_filters.h"
#include "core/media/preview_folder.h"
#include "core/media/preview_frames.h"
#include "media_test_support.h"
#include "platform/process/run_to_completion.h"

#include <sys/stat.h>

#include <cmath>

using namespace tavro;
using namespace tavro::mediatest;

// `input` is the time minus 0.6 s, but not below zero, and `output` is what remains: 10 splits
// into 9.400 + 0.600, 0.4 into 0.000 + 0.400. The two always add up to the requested time.
// Negative zero must not be printed as "-0.000".
TEST(MediaPreviewSeek, SplitsTheSeekAroundAPreRollOfSixTenths) {
  struct Case {
    double t;
    const char* in;
    const char* out;
  } cases[] = {{0, "0.000", "0.000"}, {-0.0, "0.000", "0.000"}, {0.4, "0.000", "0.400"},
               {0.6, "0.000", "0.600"}, {0.61, "0.010", "0.600"}, {10, "9.400", "0.600"}};
  for (const auto& c : cases) {
    auto s = media::split_seek(c.t);
    EXPECT_EQ(s.input, c.in) << c.t;
    EXPECT_EQ(s.output, c.out) << c.t;
  }
}

// The base scale comes first in each chain, then each step adds its filters in the order given.
TEST(MediaPreviewFilters, BuildsTheChainFromTheStepTable) {
  using types::PreviewEffectStep;
  auto chain = [](std::vector<PreviewEffectStep> steps) { return media::build_preview_effect_filters(steps); };
  // Leaves the optional settings empty, so these cases show each step's defaults.
  auto step = [](std::string type) { return PreviewEffectStep{std::move(type), {}, {}, {}, {}, {}}; };
  const std::string base = media::kPreviewBaseScale;

  EXPECT_EQ(chain({}), base);
  EXPECT_EQ(chain({step("qtgmc"), step("restoration")}),
            base + ",yadif=mode=send_frame:parity=auto:deint=all,hqdn3d=1.2:1.0:2.0:1.5");
  // Step names match exactly: a capital letter or a leading space makes the step unknown, and an
  // unknown step adds nothing instead of failing.
  EXPECT_EQ(chain({step("Qtgmc"), step(" qtgmc")}), base);
  EXPECT_EQ(chain({step("interpolation")}), base + ",eq=contrast=1.10:saturation=1.08,unsharp=5:5:1.8:5:5:0.0");

  // Several rows test odd settings beside the default. "2xx" and "2X" give the same 1.90 as no
  // scale at all, while "8x" gives the 2.60 of "4x". Sharpening 150 and -5 give 4.20 and 1.20,
  // around the default 2.70. A descale height of 0 becomes 64, but 65 stays 65 and is not made
  // even.
  struct Case {
    PreviewEffectStep step;
    std::string filters;
  } cases[] = {
      {step("upscaling"), "unsharp=5:5:1.90:5:5:0.0,eq=contrast=1.08:saturation=1.05"},
      {{"upscaling", "4x", {}, {}, {}, {}}, "unsharp=5:5:2.60:5:5:0.0,eq=contrast=1.08:saturation=1.05"},
      {{"upscaling", "2xx", {}, {}, {}, {}}, "unsharp=5:5:1.90:5:5:0.0,eq=contrast=1.08:saturation=1.05"},
      {{"upscaling", "2X", {}, {}, {}, {}}, "unsharp=5:5:1.90:5:5:0.0,eq=contrast=1.08:saturation=1.05"},
      {{"upscaling", "8x", {}, {}, {}, {}}, "unsharp=5:5:2.60:5:5:0.0,eq=contrast=1.08:saturation=1.05"},
      {step("sharpening"), "unsharp=5:5:2.70:5:5:0.0"},
      {{"sharpening", {}, 150.0, {}, {}, {}}, "unsharp=5:5:4.20:5:5:0.0"},
      {{"sharpening", {}, -5.0, {}, {}, {}}, "unsharp=5:5:1.20:5:5:0.0"},
      {step("line_darken"), "eq=contrast=1.215"},
      {{"line_darken", {}, {}, 2.0, {}, {}}, "eq=contrast=1.600"},
      {step("temporal_fix"), "gblur=sigma=1.76"},
      {{"temporal_fix", {}, {}, {}, 2000.0, {}}, "gblur=sigma=3.20"},
      {step("descale"), "scale=-2:720"},
      {{"descale", {}, {}, {}, {}, 0u}, "scale=-2:64"},
      {{"descale", {}, {}, {}, {}, 65u}, "scale=-2:65"},
      {step("color_fix"), "eq=saturation=1.25:contrast=1.12:brightness=0.03"},
      {step("chroma_key"), "eq=saturation=1.3:brightness=0.02"},
      {step("warp_sharpen"), "unsharp=7:7:2.8:7:7:0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(chain({c.step}), base + "," + c.filters) << c.step.type;
}

class MediaPreview : public MediaTest {};

// The same video and time are asked for twice on purpose: a name derived from those two alone
// would make the second still overwrite the first.
TEST_F(MediaPreview, WritesDistinctStillsIntoAPrivateFolder) {
  Answer first = call("extract_preview_frame", {{"inputPath", clip("av.mp4")}, {"timestamp", 0.5}});
  Answer second = call("extract_preview_frame", {{"inputPath", clip("av.mp4")}, {"timestamp", 0.5}});
  ASSERT_TRUE(first.ok) << first.value;
  ASSERT_TRUE(second.ok) << second.value;
  fs::path a = first.value.get<std::string>(), b = second.value.get<std::string>();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), media::preview_frames_dir());
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(a.filename().string().rfind("frame_", 0), 0u);
  EXPECT_EQ(image_size(a), std::make_pair(64, 36));
  EXPECT_TRUE(fs::exists(b));
  struct stat st {};
  ASSERT_EQ(::stat(a.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// When both arguments are wrong, the missing file is reported, not the time or the window; the
// first and last calls pin that order down.
TEST_F(MediaPreview, ChecksTheInputBeforeTheTime) {
  const std::string missing = (dir() / "missing.mp4").string();
  EXPECT_EQ(call("extract_preview_frame", {{"inputPath", missing}, {"timestamp", -1}}).error(),
            "Input video not found");
  EXPECT_EQ(call("extract_preview_frame", {{"inputPath", clip("av.mp4")}, {"timestamp", -0.5}}).error(),
            "Invalid timestamp");
  EXPECT_EQ(call("extract_processed_preview_frame",
                 {{"inputPath", clip("av.mp4")}, {"timestamp", -1}, {"effects", Json::array()}})
                .error(),
            "Invalid timestamp");
  // Negative zero is not less than zero, so it counts as the start of the video and must be
  // accepted.
  EXPECT_TRUE(call("extract_preview_frame", {{"inputPath", clip("av.mp4")}, {"timestamp", -0.0}}).ok);
  for (double window : {0.0, -1.0}) {
    EXPECT_EQ(call("extract_preview_clip", {{"inputPath", clip("av.mp4")}, {"timestamp", 0.5}, {"windowSeconds", window}})
                  .error(),
              "Invalid preview window");
  }
  EXPECT_EQ(call("extract_preview_clip", {{"inputPath", missing}, {"timestamp", 0.5}, {"windowSeconds", 0}}).error(),
            "Input video not found");
}

TEST_F(MediaPreview, ATimePastTheEndFailsInsteadOfAnsweringAMissingFile) {
  Answer a = call("extract_preview_frame", {{"inputPath", clip("av.mp4")}, {"timestamp", 5.0}});
  EXPECT_EQ(a.error(), "Preview frame extraction failed: no frame at 5.000s: the video ends at 1.000s");
  // The folder has to exist as well, since is_empty throws on a missing path: it was created, and
  // the failed call left no file in it.
  EXPECT_TRUE(fs::is_empty(media::preview_frames_dir()));
}

TEST_F(MediaPreview, TheVideosVeryEndGivesItsLastFrame) {
  // The last frame starts at 0.967 s; at 0.99 s it is still the frame shown.
  Answer a = call("extract_preview_frame", {{"inputPath", clip("av.mp4")}, {"timestamp", 0.99}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(image_size(a.value.get<std::string>()), std::make_pair(64, 36));
}

namespace {

// 24 frames at 24 fps with each frame's number burnt in as its brightness (16 + 8 x number),
// encoded with `x264` options: every frame a key frame (as a preview window with effects), or
// groups with B-frames (as a cut without effects).
fs::path numbered_clip(const fs::path& path, const std::vector<std::string>& x264) {
  fs::create_directories(path.parent_path());
  process::ChildCommand cmd("ffmpeg");
  // Frame 0 has luma 16 and frame 23 has 16 + 23 x 8 = 200, inside the limited range that ends at
  // 235. Steps of 8 leave room for small encoding losses before a frame could be taken for its
  // neighbour.
  cmd.args({"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=64x36:r=24,geq=lum='16+N*8':cb=128:cr=128",
            "-frames:v", "24", "-c:v", "libx264"});
  cmd.args(x264);
  cmd.args({"-pix_fmt", "yuv420p", path.string()});
  const auto out = process::run_to_completion(std::move(cmd));
  EXPECT_TRUE(out.status.success()) << out.err;
  return path;
}

// The numbers burnt into stills of numbered_clip(): each still's mean brightness, read back. One
// FFmpeg run reads them all: each is scaled to one grey pixel, and the pixels are set side by side.
std::vector<int> frame_numbers(const std::vector<std::string>& stills) {
  process::ChildCommand cmd("ffmpeg");
  cmd.args({"-v", "error"});
  // For two stills the finished graph makes [p0] and [p1] and ends in
  // "[p0][p1]hstack=inputs=2[row]".
  std::string graph;
  for (std::size_t i = 0; i < stills.size(); ++i) {
    cmd.args({"-i", stills[i]});
    graph += "[" + std::to_string(i) + ":v]scale=1:1,format=gray[p" + std::to_string(i) + "];";
  }
  for (std::size_t i = 0; i < stills.size(); ++i) graph += "[p" + std::to_string(i) + "]";
  // hstack needs at least two inputs, so a single still passes through "null" instead.
  graph += stills.size() > 1 ? "hstack=inputs=" + std::to_string(stills.size()) + "[row]" : "null[row]";
  // Raw grey output is one byte per still in the order of `stills`, which is why the size can be
  // checked against their number.
  cmd.args({"-filter_complex", graph, "-map", "[row]", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  const auto out = process::run_to_completion(std::move(cmd));
  EXPECT_TRUE(out.status.success() && out.out.size() == stills.size()) << out.err;
  std::vector<int> numbers;
  // Full-range grey of limited-range luma: (16 + 8n - 16) x 255 / 219.
  for (std::size_t i = 0; i < stills.size(); ++i)
    numbers.push_back(i < out.out.size() ? static_cast<int>(std::lround(static_cast<unsigned char>(out.out[i]) * 219.0 / 255.0 / 8.0)) : -1);
  return numbers;
}

}  // namespace

TEST_F(MediaPreview, ARenderedClipsStillIsTheFrameTheTwoStepSeekTakes) {
  // Frame n starts at n/24 s; the clips end at 1 s. FFmpeg's seek takes the first frame that
  // starts at or after the time; past the last one, within the clip, the last frame.
  const fs::path videos = dir() / "home" / "Videos";
  // The first clip can be entered at any frame; in the second a key frame comes every 12 frames
  // and B-frames are stored out of display order, so a seek has to decode its way to the right
  // picture.
  const fs::path clips[] = {
      numbered_clip(videos / "all_keys.mp4", {"-g", "1", "-keyint_min", "1", "-sc_threshold", "0", "-qp", "0"}),
      numbered_clip(videos / "b_frames.mp4", {"-g", "12", "-bf", "3", "-x264-params", "b-adapt=0", "-crf", "10"}),
  };
  // The times sit close to frame borders. Frame 1 starts at 0.0417 s, so 0.042 already gives frame
  // 2; frame 2 starts at 0.0833 s, so 0.083 gives 2 and 0.084 gives 3. Frame 23 starts at 0.9583
  // s, so 0.96 and 0.99 have no later frame and fall back to the last one.
  const struct {
    double t;
    int frame;
  } cases[] = {{0, 0},     {0.02, 1},  {0.042, 2},  {0.083, 2},  {0.084, 3},  {0.125, 3},
               {0.5, 12},  {0.61, 15}, {0.7, 17},   {0.958, 23}, {0.96, 23},  {0.99, 23}};
  for (const fs::path& video : clips) {
    std::vector<std::string> stills;  // per case: the one-seek still, then the two-step one
    for (const auto& c : cases) {
      SCOPED_TRACE(video.filename().string() + " at " + std::to_string(c.t));
      stills.push_back(media::extract_rendered_clip_still(&app.handle, video.string(), c.t));
      stills.push_back(media::extract_preview_frame(&app.handle, video.string(), c.t));
      EXPECT_EQ(fs::path(stills[stills.size() - 2]).parent_path(), media::preview_frames_dir());
    }
    // The stills are collected first and read together, one FFmpeg run per video; entries 2i and
    // 2i + 1 belong to case i.
    const std::vector<int> numbers = frame_numbers(stills);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(video.filename().string() + " at " + std::to_string(cases[i].t));
      EXPECT_EQ(numbers[2 * i], cases[i].frame);
      EXPECT_EQ(numbers[2 * i + 1], cases[i].frame);
    }
    EXPECT_EQ(failure_of([&] { media::extract_rendered_clip_still(&app.handle, video.string(), 1.5); }),
              "Preview frame extraction failed: no frame at 1.500s: the video ends at 1.000s");
  }
}

TEST_F(MediaPreview, ProcessedStillsRunTheFilterChain) {
  Json effects = Json::array({{{"type", "qtgmc"}}, {{"type", "upscaling"}, {"scale", "4x"}},
                              {{"type", "descale"}, {"descaleHeight", 64}}});
  Answer a = call("extract_processed_preview_frame",
                  {{"inputPath", clip("av.mp4")}, {"timestamp", 0.2}, {"effects", effects}});
  ASSERT_TRUE(a.ok) << a.value;
  fs::path frame = a.value.get<std::string>();
  EXPECT_EQ(frame.filename().string().rfind("processed_frame_", 0), 0u);
  // Keeping the shape gives 64 x 64 / 36 = 113.8, and "-2" picks the nearest even width, 114. The
  // size also shows that the descale step took effect after the upscaling step.
  EXPECT_EQ(image_size(frame), std::make_pair(114, 64));  // scale=-2:64 of a 64x36 frame

  Answer bad = call("extract_processed_preview_frame",
                    {{"inputPath", clip("av.mp4")}, {"timestamp", 0.2}, {"effects", Json::array({{{"scale", "2x"}}})}});
  // A step without its type fails while the arguments are parsed, so the text names the argument
  // and not the extraction.
  EXPECT_EQ(bad.error(), "invalid args `effects` for command `extract_processed_preview_frame`: missing field `type`");
  Answer rejected = call("extract_processed_preview_frame",
                         {{"inputPath", clip("av.mp4")},
                          {"timestamp", 0.2},
                          {"effects", Json::array({{{"type", "upscaling"}, {"scale", "-10x"}}})}});
  // This scale is a well-formed string, so it passes parsing and fails only during extraction.
  // Only the prefix is compared, leaving the detail after it open.
  EXPECT_EQ(rejected.error().rfind("Processed preview extraction failed: ", 0), 0u);
}

// The window is centred on the time: 0.5 s with 0.4 s reaches 0.2 s to either side. The source has
// sound, so the null audio stream shows that it was dropped.
TEST_F(MediaPreview, ClipsAreSilentH264AroundTheTime) {
  Answer a = call("extract_preview_clip", {{"inputPath", clip("av.mp4")}, {"timestamp", 0.5}, {"windowSeconds", 0.4}});
  ASSERT_TRUE(a.ok) << a.value;
  Probe p = probe(a.value.get<std::string>());
  EXPECT_EQ(p.video.value("codec_name", ""), "h264");
  EXPECT_EQ(p.video.value("pix_fmt", ""), "yuv420p");
  EXPECT_TRUE(p.audio.is_null());
  EXPECT_EQ(p.frames(), 12);  // 0.3 s to 0.7 s at 30 fps

  // A window past the end holds no frame: a failure, and no empty file is left behind.
  Answer past = call("extract_preview_clip", {{"inputPath", clip("av.mp4")}, {"timestamp", 5}, {"windowSeconds", 1}});
  // The start is 5 - 1 / 2 = 4.5 s, well past the end of the 1 s clip.
  EXPECT_EQ(past.error(),
            "Preview clip extraction failed: the clip holds no video frame (start 4.500s lies past the end of the video)");
  // The one file left is the clip from the successful call above.
  EXPECT_EQ(std::distance(fs::directory_iterator(media::preview_frames_dir()), fs::directory_iterator()), 1);
}

TEST_F(MediaPreview, RefusesAPreviewFolderThatIsNotPrivate) {
  // Someone planted a link where the folder belongs: it is not followed.
  fs::path elsewhere = folder("elsewhere");
  // The link has to be in place before the first extraction, which would otherwise create the real
  // folder itself.
  fs::create_directory_symlink(elsewhere, media::preview_frames_dir());
  Answer a = call("extract_preview_frame", {{"inputPath", clip("av.mp4")}, {"timestamp", 0.1}});
  EXPECT_EQ(a.error(), "Failed to create preview directory: " + media::preview_frames_dir().string() +
                           " is not a folder of this user");
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // A folder of ours that others could read is closed.
  fs::remove(media::preview_frames_dir());
  fs::create_directory(media::preview_frames_dir());
  // Permissions are set in a separate step because the umask would narrow those given at creation.
  fs::permissions(media::preview_frames_dir(), fs::perms::all);
  EXPECT_TRUE(call("extract_preview_frame", {{"inputPath", clip("av.mp4")}, {"timestamp", 0.1}}).ok);
  // The call not only succeeds but takes the extra rights away, leaving the folder to its owner.
  EXPECT_EQ(fs::status(media::preview_frames_dir()).permissions(), fs::perms::owner_all);
}

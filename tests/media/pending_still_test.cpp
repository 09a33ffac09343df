// A still taken by an FFmpeg started before its video exists: the same frame as a still taken
// from the finished file, nothing (and no file) when no still can come out, and no child left
// when the video never comes.
#include "core/media/pending_still.h"
#include "core/media/preview_frames.h"
#include "media_test_support.h"
#include "platform/process/process_tree.h"
#include "platform/process/run_to_completion.h"
#include "support/eventually.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

using namespace tavro;
using namespace tavro::mediatest;

namespace {

// `clip("keys.mp4")` rewritten with `movflags` (stream copy).
fs::path remuxed(const fs::path& folder, const std::string& name, const std::string& movflags) {
  const fs::path out = folder / name;
  process::ChildCommand cmd("ffmpeg");
  cmd.args({"-v", "error", "-y", "-i", clip("keys.mp4"), "-c", "copy"});
  if (!movflags.empty()) cmd.args({"-movflags", movflags});
  cmd.arg(out.string());
  EXPECT_TRUE(process::run_to_completion(cmd).status.success());
  return out;
}

// The MD5 of each picture's decoded pixels, from one FFmpeg run (an output of its own for each).
std::vector<std::string> pixels_md5(const std::vector<std::string>& pictures, const fs::path& folder) {
  process::ChildCommand cmd("ffmpeg");
  cmd.args({"-v", "error", "-y"});
  for (const std::string& picture : pictures) cmd.args({"-i", picture});
  for (std::size_t i = 0; i < pictures.size(); ++i)
    cmd.args({"-map", std::to_string(i) + ":v:0", "-f", "md5", (folder / ("pixels" + std::to_string(i) + ".md5")).string()});
  const auto out = process::run_to_completion(cmd);
  EXPECT_TRUE(out.status.success()) << out.err;
  std::vector<std::string> sums;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    std::ifstream in(folder / ("pixels" + std::to_string(i) + ".md5"));
    sums.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return sums;
}

std::size_t stills_in_folder() {
  std::error_code ec;
  if (!fs::exists(media::preview_frames_dir(), ec)) return 0;
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(media::preview_frames_dir()), fs::directory_iterator()));
}

}  // namespace

class PendingStill : public MediaTest {};

TEST_F(PendingStill, TakesTheFrameAStillFromTheFinishedFileShows) {
  const fs::path f = folder("videos");
  const std::string fragmented = remuxed(f, "fragmented.mp4", "+frag_every_frame+empty_moov+default_base_moof").string();
  const std::string indexed_first = remuxed(f, "faststart.mp4", "+faststart").string();
  std::vector<std::string> labels, pictures;  // per case: the pending still, then the extracted one
  for (const std::string& video : {fragmented, indexed_first}) {
    for (double t : {0.0, 0.05, 0.5, 0.9}) {
      SCOPED_TRACE(video + " at " + std::to_string(t));
      media::PendingStill pending(&app.handle, t);
      const auto still = pending.take(video);
      ASSERT_TRUE(still);
      EXPECT_EQ(fs::path(*still).parent_path(), media::preview_frames_dir());
      labels.push_back(video + " at " + std::to_string(t));
      pictures.push_back(*still);
      pictures.push_back(media::extract_preview_frame(&app.handle, video, t));
    }
  }
  const std::vector<std::string> sums = pixels_md5(pictures, folder("sums"));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(labels[i]);
    EXPECT_FALSE(sums[2 * i].empty());
    EXPECT_EQ(sums[2 * i], sums[2 * i + 1]);
  }
}

TEST_F(PendingStill, GivesNothingAndLeavesNoFileWhenNoStillComesOut) {
  const fs::path f = folder("videos");
  const std::string fragmented = remuxed(f, "fragmented.mp4", "+frag_every_frame+empty_moov+default_base_moof").string();
  const fs::path not_video = f / "notes.mp4";
  std::ofstream(not_video) << "not a video";
  struct Case {
    const char* what;
    std::string video;
    double t;
  } cases[] = {
      {"a time past the last frame", fragmented, 5.0},
      {"no video", not_video.string(), 0.5},
      {"no such file", (f / "missing.mp4").string(), 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = stills_in_folder();
    media::PendingStill pending(&app.handle, c.t);
    EXPECT_FALSE(pending.take(c.video));
    EXPECT_EQ(stills_in_folder(), before);
  }
}

TEST_F(PendingStill, AStillNeverFedEndsItsFfmpeg) {
  const auto ffmpeg_running = [] {
    const auto children = process::descendants_of(process::process_snapshot(), ::getpid());
    return std::any_of(children.begin(), children.end(), [](const auto& p) { return p.name == "ffmpeg"; });
  };
  {
    media::PendingStill pending(&app.handle, 0.5);
    // FFmpeg is up and waiting on its input when the still is dropped.
    EXPECT_TRUE(tavro::testing::eventually(ffmpeg_running));
  }
  EXPECT_FALSE(ffmpeg_running());
  EXPECT_EQ(stills_in_folder(), 0u);
}

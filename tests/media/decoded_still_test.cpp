// A still decoded in this process: the very JPEG FFmpeg writes for the same input seek, on the
// kinds of clip the studio preview renders, and nothing (no file) wherever FFmpeg has to be asked.
#include "base/text/text_forms.h"
#include "core/pipeline/decoded_still.h"
#include "media_test_support.h"
#include "platform/process/run_to_completion.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

using namespace tavro;
using namespace tavro::mediatest;

namespace {

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void run_ffmpeg(const std::vector<std::string>& args) {
  process::ChildCommand cmd("ffmpeg");
  cmd.args({"-v", "error", "-y"});
  cmd.args(args);
  const auto out = process::run_to_completion(std::move(cmd));
  ASSERT_TRUE(out.status.success()) << out.err;
}

// 24 frames at 24 fps of a moving test picture with the frame number burnt in as brightness,
// 96x54, encoded with `codec` options and written with `mux` options.
fs::path test_clip(const fs::path& path, const std::vector<std::string>& codec, const std::vector<std::string>& mux = {}) {
  std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=s=96x54:r=24,geq=lum='p(X,Y)/2+N*4':cb='cb(X,Y)':cr='cr(X,Y)'",
                                "-frames:v", "24"};
  args.insert(args.end(), codec.begin(), codec.end());
  args.insert(args.end(), mux.begin(), mux.end());
  args.push_back(path.string());
  run_ffmpeg(args);
  return path;
}

}  // namespace

class DecodedStill : public MediaTest {};

TEST_F(DecodedStill, IsTheJpegFfmpegWritesForTheSameSeek) {
  ASSERT_TRUE(pipeline::decoded_stills_available());
  const fs::path videos = dir() / "home" / "Videos";
  fs::create_directories(videos);
  const std::vector<std::string> all_keys{"-c:v", "libx264", "-preset", "ultrafast", "-g", "1", "-crf", "24", "-pix_fmt", "yuv420p"};
  const fs::path clips[] = {
      // As the preview's encoder writes its clip: every frame a key frame, fragmented.
      test_clip(videos / "fragmented.mp4", all_keys, {"-movflags", "+frag_every_frame+empty_moov+default_base_moof"}),
      // As a cut without effects: groups with B-frames, the index first.
      test_clip(videos / "b_frames.mp4", {"-c:v", "libx264", "-g", "12", "-bf", "3", "-crf", "18", "-pix_fmt", "yuv420p"},
                {"-movflags", "+faststart"}),
      // A full-range picture of another size takes the same conversion (none).
      test_clip(videos / "full_range.mp4", {"-vf", "scale=94:52,format=yuvj420p", "-c:v", "libx264", "-crf", "20"}),
      fs::path(clip("av.mp4")),
  };
  for (const fs::path& video : clips) {
    std::vector<double> times;
    for (double t : {0.0, 0.02, 0.0416, 0.042, 0.5, 0.61, 0.9583, 0.9584})
      if (video.filename() != "av.mp4" || t < 0.96) times.push_back(t);  // av.mp4, 30 fps: its last frame starts at 0.967 s
    // FFmpeg's stills, one run for every time: each input seeks by itself, as a run of its own does.
    std::vector<std::string> inputs, outputs;
    for (std::size_t i = 0; i < times.size(); ++i) {
      inputs.insert(inputs.end(), {"-ss", text::fixed_decimals(times[i], 3), "-i", video.string()});
      outputs.insert(outputs.end(), {"-map", std::to_string(i) + ":v:0", "-an", "-sn", "-dn", "-frames:v", "1", "-q:v", "2",
                                     (dir() / ("theirs" + std::to_string(i) + ".jpg")).string()});
    }
    inputs.insert(inputs.end(), outputs.begin(), outputs.end());
    run_ffmpeg(inputs);
    for (std::size_t i = 0; i < times.size(); ++i) {
      SCOPED_TRACE(video.filename().string() + " at " + std::to_string(times[i]));
      const fs::path ours = dir() / "ours.jpg";
      fs::remove(ours);
      ASSERT_TRUE(pipeline::write_decoded_still(video, times[i], ours));
      EXPECT_EQ(bytes_of(ours), bytes_of(dir() / ("theirs" + std::to_string(i) + ".jpg")));
    }
  }
}

TEST_F(DecodedStill, WritesNothingWhereFfmpegHasToBeAsked) {
  const fs::path videos = dir() / "home" / "Videos";
  fs::create_directories(videos);
  const fs::path keys = test_clip(videos / "keys.mp4", {"-c:v", "libx264", "-g", "1"});
  const fs::path two_videos = videos / "two_videos.mkv";
  run_ffmpeg({"-i", keys.string(), "-i", keys.string(), "-map", "0:v", "-map", "1:v", "-c", "copy", two_videos.string()});
  const fs::path rotated = videos / "rotated.mp4";
  run_ffmpeg({"-i", keys.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated.string()});
  const fs::path notes = videos / "notes.mp4";
  std::ofstream(notes) << "not a video";
  const fs::path music = videos / "tone.m4a";
  fs::copy_file(clip("tone.m4a"), music);
  struct Case {
    const char* what;
    fs::path video;
    double t;
  } cases[] = {
      {"a time past the last frame's start", keys, 0.99},
      {"a time past the end", keys, 5.0},
      {"a negative time", keys, -1.0},
      {"no time", keys, std::numeric_limits<double>::quiet_NaN()},
      {"two video streams", two_videos, 0.5},
      {"a rotation", rotated, 0.5},
      {"no video", notes, 0.5},
      {"sound only", music, 0.5},
      {"no such file", videos / "missing.mp4", 0.5},
      {"a folder", videos, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path still = dir() / "still.jpg";
    EXPECT_FALSE(pipeline::write_decoded_still(c.video, c.t, still));
    EXPECT_FALSE(fs::exists(still));
  }
}

// Support for the media tests: an isolated environment per test (data, temporary and runtime
// folders), an application handle that records "ffmpeg-log" lines, calls of the registered
// commands, clips generated once with FFmpeg's test sources, and ffprobe readings of outputs.
#pragma once

#include "support/command_test.h"
#include "support/fake_app.h"
#include "commands/media/media_commands.h"
#include "commands/surface/command_table.h"

#include <gtest/gtest.h>
#include "base/json/json_types.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tavro::mediatest {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The application every media test runs against; its "ffmpeg-log" lines are the commands' log.
using FakeApp = ::tavro::testing::FakeApp;

using Answer = ::tavro::testing::CommandAnswer;

// Every test runs in a folder of its own (support/command_test.h).
class MediaTest : public ::tavro::testing::CommandTest {
 protected:
  MediaTest() : CommandTest(TAVRO_MEDIA_TEST_ROOT) {}
  void SetUp() override;

  fs::path dir() const { return root(); }
  fs::path data_dir() const { return root() / "data"; }
  fs::path temp_dir() const { return root() / "tmp"; }
  // A fresh sub-folder of the test folder.
  fs::path folder(const std::string& name);
};

// A clip generated once per build and shared by all tests (read-only).
//   "av.mp4":      64x36, 30 fps, 1 s, one key frame, H.264 + AAC (44.1 kHz mono sine)
//   "keys.mp4":    as av.mp4 but every frame a key frame
//   "big.mp4":     128x72, 30 fps, 1 s, with audio
//   "tall25.mp4":  48x64, 25 fps, 1 s, no audio
//   "fast60.mp4":  64x36, 60 fps, 1 s, with audio
//   "slow24.mp4":  64x36, 24 fps, 1 s, with audio
//   "argb.mov":    64x36, 10 fps, 0.5 s, QuickTime Animation with an alpha gradient
//   "opus.mkv":    as big.mp4 in Matroska, its sound Opus
//   "tone.m4a":    audio only, 1 s
std::string clip(const std::string& name);

// ffprobe's reading of a file: streams (codec_type, codec_name, width, height, pix_fmt,
// nb_read_frames, r_frame_rate, avg_frame_rate, sample_rate, channels, tags) and format duration.
struct Probe {
  Json video;  // null when none
  Json audio;  // null when none
  double duration = 0;
  long frames() const;
  double fps() const;
};
Probe probe(const fs::path& file);

// Writes an executable shell script.
void write_script(const fs::path& path, const std::string& body);

// The text of the exception `f` throws, or "(no failure)".
inline std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

// A JPEG's size (width, height), read by ffprobe.
std::pair<int, int> image_size(const fs::path& file);

}  // namespace tavro::mediatest

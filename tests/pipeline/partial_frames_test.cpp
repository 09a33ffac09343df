// The frames a partial output holds, read in this process, and a fragment cut short cut off.
#include "core/pipeline/ffmpeg_builder.h"
#include "core/pipeline/partial_frames.h"
#include "pipeline_test_support.h"

#include <gtest/gtest.h>

using namespace tavro::pipeline;
using namespace tavro::pipeline::test;

namespace {

// What FFmpeg says decoding the whole file: empty when every frame decodes.
std::string decode_errors(const fs::path& file) {
  return run_tool("ffmpeg", {"-v", "error", "-i", file.string(), "-f", "null", "-"}).err;
}

}  // namespace

TEST(PartialFrames, CountsTheFramesAndCutsOffAFragmentCutShort) {
  TempDir dir;
  // Written as a run writes its output: a fragment a frame.
  const fs::path whole = dir / "whole.partial.mp4";
  ASSERT_TRUE(run_tool("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=25", "-frames:v", "25",
                                  "-c:v", "libx264", "-preset", "ultrafast", "-movflags", kFragmentedMp4Flags,
                                  "-flush_packets", "1", whole.string()})
                  .status.success());
  const std::string bytes = read_text(whole);
  const auto first_fragment = bytes.find("moof") - 4;
  // Two bytes into the last frame's media data.
  const auto last_frame_cut = bytes.rfind("mdat") + 6;

  struct Case {
    const char* name;
    std::size_t size;                      // the first bytes of the whole file
    std::optional<std::uint64_t> frames;  // nothing: some, not all
    bool cut;
  };
  for (const Case& c : {Case{"whole", bytes.size(), 25, false}, Case{"its last frame cut short", last_frame_cut, 24, true},
                        Case{"cut in the middle", bytes.size() * 3 / 5, std::nullopt, true},
                        Case{"no fragment yet", first_fragment, 0, false}}) {
    SCOPED_TRACE(c.name);
    const fs::path partial = dir / "partial.mp4";
    write_text(partial, bytes.substr(0, c.size));
    EXPECT_EQ(broken_fragment_at(partial).has_value(), c.cut);
    const auto frames = finish_partial_frames(partial);
    ASSERT_TRUE(frames);
    if (c.frames) EXPECT_EQ(*frames, *c.frames);
    else EXPECT_TRUE(*frames > 5 && *frames < 24) << *frames;
    EXPECT_EQ(broken_fragment_at(partial), std::nullopt);
    if (*frames == 0) continue;
    // What is left plays: every frame counted decodes, and nothing else is there.
    EXPECT_EQ(decode_errors(partial), "");
    EXPECT_EQ(probe_stream(partial, "v:0", "nb_read_frames", true), std::to_string(*frames));
  }
}

TEST(PartialFrames, NothingForAFileThatIsNoVideo) {
  TempDir dir;
  write_text(dir / "notes.partial.mp4", "not media");
  const fs::path sound = dir / "sound.partial.m4a";
  const auto made = run_tool("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac",
                                        sound.string()});
  ASSERT_TRUE(made.status.success()) << made.err;
  for (const fs::path& file : {dir / "missing.partial.mp4", dir / "notes.partial.mp4", sound}) {
    EXPECT_FALSE(read_partial_frames(file)) << file;
    EXPECT_FALSE(finish_partial_frames(file)) << file;
  }
  EXPECT_EQ(read_text(dir / "notes.partial.mp4"), "not media");
}

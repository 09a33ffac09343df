/*
 * Checks which kinds of stream are reported for real files made by FFmpeg, and that there is no
 * answer at all for what cannot be read as media. An empty answer differs from one whose flags are
 * all false: it means nothing is known about the file.
 */
#include "core/pipeline/media_streams.h"
#include "pipeline_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tavro::pipeline;
using namespace tavro::pipeline::test;

TEST(PipelineMediaStreams, KindsFromTheContainerHeader) {
  TempDir dir;
  const fs::path with_audio = dir / "a.mkv", silent = dir / "s.mp4", subtitled = dir / "sub.mkv", srt = dir / "t.srt";
  make_clip(with_audio, 5, "25", true);
  make_clip(silent, 5, "25", false);
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:00,100\nhello\n";
  // The silent clip's video is copied and the SRT text becomes an ASS track, which leaves a file
  // with subtitles but no sound.
  ASSERT_TRUE(run_tool("ffmpeg", {"-y", "-v", "error", "-i", silent.string(), "-i", srt.string(), "-map", "0", "-map", "1",
                                  "-c:v", "copy", "-c:s", "ass", subtitled.string()})
                  .status.success());

  struct Case {
    fs::path file;
    bool audio, subtitle;
  };
  // Sound and subtitles never occur together here, so a mix-up of the two flags fails a case.
  for (const Case& c : {Case{with_audio, true, false}, Case{silent, false, false}, Case{subtitled, false, true}}) {
    auto kinds = read_stream_kinds(c.file);
    ASSERT_TRUE(kinds) << c.file;
    EXPECT_TRUE(kinds->video) << c.file;
    EXPECT_EQ(kinds->audio, c.audio) << c.file;
    EXPECT_EQ(kinds->subtitle, c.subtitle) << c.file;
  }
}

TEST(PipelineMediaStreams, UnknownWhenTheFileSaysNothing) {
  TempDir dir;
  std::ofstream(dir / "notes.txt") << "not media";
  EXPECT_FALSE(read_stream_kinds(dir / "missing.mp4"));
  EXPECT_FALSE(read_stream_kinds(dir / "notes.txt"));
  // A folder exists but holds no container header, so it gets the same empty answer as a missing
  // file.
  EXPECT_FALSE(read_stream_kinds(dir.path()));
  // A name is a file name, never another protocol.
  EXPECT_FALSE(read_stream_kinds("http://127.0.0.1:9/x.mp4"));
}

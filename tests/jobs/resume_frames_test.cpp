// Where a resumed item's tail starts: whole groups of output frames per source frame only, and at
// least one source frame left for the tail.
#include "core/jobs/resume_frames.h"
#include "core/pipeline/media_streams.h"
#include "core/pipeline/media_tools.h"
#include "jobs_test_support.h"
#include "platform/process/run_to_completion.h"

#include <gtest/gtest.h>

using tavro::jobs::frame_ratio;
using tavro::jobs::resume_point;

TEST(ResumePoint, WholeGroupsOfTheFrameRatio) {
  struct Case {
    const char* output_rate;
    const char* source_rate;
    std::uint64_t partial, source_frames;
    std::uint64_t source_frame, kept;
  } cases[] = {
      {"25/1", "25/1", 49, 75, 49, 49},      // an upscale keeps every frame
      {"50/1", "25/1", 61, 50, 30, 60},      // a 2x interpolation drops the half group at the end
      {"50/1", "25/1", 62, 50, 31, 62},
      {"60/1", "24/1", 13, 48, 4, 10},       // 5 output frames for every 2 source frames
      {"25/1", "25/1", 75, 75, 74, 74},      // a complete partial still leaves the last frame to run
      {"50/1", "25/1", 100, 50, 49, 98},
      {"50/1", "25/1", 1, 50, 0, 0},         // no whole group: nothing to keep
      {"", "25/1", 10, 0, 10, 10},           // unreadable rate: one for one
      {"30000/1001", "25/1", 10, 0, 10, 10}, // no small common group: the nearest whole ratio
  };
  for (const auto& c : cases) {
    const auto tail = resume_point(c.partial, frame_ratio(c.output_rate, c.source_rate), c.source_frames);
    EXPECT_EQ(tail.source_frame, c.source_frame) << c.output_rate << " " << c.partial;
    EXPECT_EQ(tail.kept_frames, c.kept) << c.output_rate << " " << c.partial;
    EXPECT_EQ(tail.partial_frames, c.partial);
  }
}

// The join encodes as the job did: its own parameters, filtered alike, without the video filters
// whose work the pieces' frames already hold.
TEST(ResumeJoin, EncodesWithTheJobsOwnParameters) {
  using tavro::jobs::join_encoding_args;
  using Args = std::vector<std::string>;
  EXPECT_EQ(join_encoding_args("-c:v libx265 -preset slow -crf 24 -pix_fmt yuv420p10le"),
            (Args{"-c:v", "libx265", "-preset", "slow", "-crf", "24", "-pix_fmt", "yuv420p10le"}));
  EXPECT_EQ(join_encoding_args("-vf scale=1280:-2 -c:v ffv1 -filter:v eq=contrast=1.1"), (Args{"-c:v", "ffv1"}));
  // What the job's filter refuses stays out of the join too.
  EXPECT_EQ(join_encoding_args("-c:v ffv1 /tmp/elsewhere.mkv"), (Args{"-c:v", "ffv1"}));
  EXPECT_EQ(join_encoding_args(std::nullopt), (Args{"-c:v", "libx264", "-preset", "veryfast", "-crf", "18"}));
}

namespace {

class ResumeJoinFiles : public tavro::jobstest::JobsTest {};

// The frames a reader gets that fills a constant rate from the file's start (FFmpeg's default).
long constant_rate_frames(const std::filesystem::path& file) {
  tavro::process::ChildCommand decode("ffmpeg");
  decode.args({"-v", "error", "-i", file.string(), "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  const auto out = tavro::process::run_to_completion(std::move(decode));
  return out.status.success() ? static_cast<long>(out.out.size() / (64 * 36)) : -1;
}

}  // namespace

// AVI keeps no presentation times: the join's x264 encoder must not reorder frames, or the
// joined file, its sound muxed in, reads back with frames added.
TEST_F(ResumeJoinFiles, JoinIntoAviHoldsExactlyThePiecesFrames) {
  const auto source = root() / "source.mp4", output = root() / "joined.avi";
  tavro::jobstest::make_clip(source, 50, true);
  tavro::pipeline::PathMediaTools tools;
  tavro::jobs::join_resumed_output(tools, {{source, 20}, {source, 30}}, source, tavro::types::AudioMode::Copy, output,
                                   "-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p");
  EXPECT_EQ(constant_rate_frames(output), 50);
}

// The tail clip carries the picture only: the join takes the sound from the source. With the
// clip's own sound starting before its first frame, a job that reads the clip at a constant rate
// from its start makes one frame too many at the seam.
TEST_F(ResumeJoinFiles, TailWithoutSoundJoinsIntoEveryFrameWithTheSourcesSound) {
  const auto source = root() / "source.mp4", partial = root() / "partial.mp4", clip = root() / "tail.mkv",
             tail_output = root() / "tail_out.mp4", joined = root() / "joined.mp4";
  tavro::jobstest::make_clip(source, 50, true);
  // The stopped run's output: its first 20 frames, as an upscale writes them.
  tavro::process::ChildCommand cut("ffmpeg");
  cut.args({"-v", "error", "-i", source.string(), "-frames:v", "20", "-c:v", "libx264", "-preset", "ultrafast", "-an",
            partial.string()});
  ASSERT_TRUE(tavro::process::run_to_completion(std::move(cut)).status.success());

  tavro::pipeline::PathMediaTools tools;
  const auto tail = tavro::jobs::cut_resume_tail(tools, source, partial, clip);
  EXPECT_EQ(tail.source_frame, 20u);
  const auto clip_streams = tavro::pipeline::read_stream_kinds(clip);
  ASSERT_TRUE(clip_streams);
  EXPECT_FALSE(clip_streams->audio);
  EXPECT_EQ(constant_rate_frames(clip), 30);

  // The resumed job on the tail, reading it at a constant rate from its start.
  tavro::process::ChildCommand job("ffmpeg");
  job.args({"-v", "error", "-i", clip.string(), "-map", "0:v:0", "-c:v", "libx264", "-preset", "ultrafast", "-r", "25",
            tail_output.string()});
  ASSERT_TRUE(tavro::process::run_to_completion(std::move(job)).status.success());
  tavro::jobs::join_resumed_output(tools, {{partial, tail.kept_frames}, {tail_output, std::nullopt}}, source,
                                   tavro::types::AudioMode::Copy, joined, "-c:v libx264 -preset ultrafast");
  EXPECT_EQ(constant_rate_frames(joined), 50);
  const auto joined_streams = tavro::pipeline::read_stream_kinds(joined);
  ASSERT_TRUE(joined_streams);
  EXPECT_TRUE(joined_streams->audio);
}

// The pieces of a join request: each names its file, and its count of frames when it is a whole
// number; anything else is refused by name before a path is checked.
TEST_F(ResumeJoinFiles, JoinRequestPiecesAreReadOrRefused) {
  using tavro::jobstest::Json;
  const auto pieces = tavro::jobs::read_join_pieces(nlohmann::ordered_json::parse(
      R"([{"path": "/v/a.mkv", "frames": 12}, {"path": "/v/b.mkv"}, {"path": "/v/c.mkv", "frames": -3},
          {"path": "/v/d.mkv", "frames": 2.5}, {"path": "/v/e.mkv", "frames": "7"}])"));
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0].path, "/v/a.mkv");
  EXPECT_EQ(pieces[0].frames, 12u);
  for (std::size_t i = 1; i < pieces.size(); ++i) EXPECT_EQ(pieces[i].frames, std::nullopt) << pieces[i].path;

  const std::string prefix = "invalid args `pieces` for command `join_resumed_output`: ";
  struct Case {
    Json pieces;
    std::string error;
  } cases[] = {
      {Json::object(), prefix + "expected a list"},
      {"/v/a.mkv", prefix + "expected a list"},
      {Json::array({"/v/a.mkv"}), prefix + "every piece needs a path"},
      {Json::array({Json{{"frames", 3}}}), prefix + "every piece needs a path"},
      {Json::array({Json{{"path", 3}}}), prefix + "every piece needs a path"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call("join_resumed_output", {{"pieces", c.pieces}, {"outputPath", (root() / "out.mp4").string()}}).error(),
              c.error)
        << c.pieces.dump();
}

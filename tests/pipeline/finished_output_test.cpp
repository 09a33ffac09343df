/*
 * Checks how FFmpeg's stderr text and the file it leaves behind decide whether an output is
 * accepted, and what the user is told if not. The first tests feed fixed stderr samples to
 * functions that pick out a write error, its system cause, the lines worth showing, or the single
 * line naming the cause. The later ones work on real clips in a temporary folder. There a new file
 * replaces the target only if stderr shows no write error and ffprobe can read the file, and a
 * refused file is deleted while the target stays as it was. The last test ties the life of a
 * temporary output to its entry in a ledger.
 */
#include "core/media_output/child_failure_lines.h"
#include "core/media_output/disk_write_failure.h"
#include "core/media_output/finished_output.h"
#include "core/pipeline/media_tools.h"
#include "core/pipeline/partial_output_ledger.h"
#include "platform/process/path_ledger.h"
#include "pipeline_test_support.h"

#include <gtest/gtest.h>

namespace media_output = tavro::media_output;
using namespace tavro::pipeline::test;

// Where two lines report a write error, the later one is returned, here the failed close after the
// failed trailer. A trailing carriage return is stripped. Progress lines and errors about reading
// input give no result.
TEST(FinishedOutput, WriteErrorsInFfmpegStderr) {
  struct Case {
    const char* stderr_text;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases{
      {"frame=   75 fps=0.0 q=-1.0 Lsize=45kB\n", std::nullopt},
      {"[mp4 @ 0x1] Error writing trailer of /d/out.mp4: No space left on device\nError closing file /d/out.mp4: No "
       "space left on device\n",
       "Error closing file /d/out.mp4: No space left on device"},
      {"Error writing trailer of x.mkv: Input/output error\r\n", "Error writing trailer of x.mkv: Input/output error"},
      {"av_interleaved_write_frame(): Disk quota exceeded\nframe=1\n", "av_interleaved_write_frame(): Disk quota exceeded"},
      {"[file @ 0x2] Invalid data found when processing input\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(media_output::ffmpeg_write_error(c.stderr_text), c.found) << c.stderr_text;
}

// A write the disk refused is told by the system's cause alone, whatever FFmpeg was doing and
// whatever statistics follow; a closed pipe or a read error of another kind is no such write.
TEST(FinishedOutput, DiskWriteCauseIsTheSystemsWordsForTheLastRefusedWrite) {
  struct Case {
    const char* stderr_text;
    std::optional<std::string> cause;
  };
  // The cause is the text after the last colon of the refused write, and encoder statistics
  // printed after it do not hide it. Progress output can end in a bare carriage return, so the
  // quota case mixes both kinds of line end.
  const std::vector<Case> cases{
      {"[out#0/mp4 @ 0x5] Could not write header (incorrect codec parameters ?): No space left on device\n"
       "Error opening output files: No space left on device\n"
       "[libx264 @ 0x6] frame I:1     Avg QP:20.00  size:  1234\n[libx264 @ 0x6] kb/s:120.5\n",
       "No space left on device"},
      {"av_interleaved_write_frame(): Disk quota exceeded\r\nframe=    3 fps=0.0\r", "Disk quota exceeded"},
      {"[mp4 @ 0x1] Error writing trailer of /o/x.mp4: Read-only file system\n", "Read-only file system"},
      {"[image2pipe @ 0x3] av_write_frame(): Broken pipe\n", std::nullopt},
      {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x4] moov atom not found\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(media_output::disk_write_cause(c.stderr_text), c.cause) << c.stderr_text;
  // The message names the folder rather than the file, followed by the system's own words.
  EXPECT_EQ(media_output::could_not_write_text("the clip", "/data/cache", "No space left on device"),
            "FFmpeg could not write the clip in /data/cache: No space left on device");
}

// The version banner, the description of the input and the progress line are dropped. The rest is
// joined with " | ", errors first: the trailer error comes after the libx264 line in the text but
// before it in the result.
TEST(FinishedOutput, DecisiveLinesDropTheBannerAndLeadWithErrors) {
  const std::string stderr_text =
      "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2025 the FFmpeg developers\n"
      "  built with gcc 12 (Debian 12.2.0-14)\n"
      "  configuration: --prefix=/usr --enable-gpl\n"
      "  libavutil      57. 28.100 / 57. 28.100\n"
      "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
      "  Metadata:\n"
      "    encoder         : Lavf59.27.100\n"
      "  Duration: 00:00:03.00, start: 0.000000, bitrate: 45 kb/s\n"
      "  Stream #0:0[0x1](und): Video: h264\n"
      "[libx264 @ 0x1] using cpu capabilities: MMX2 SSE2Fast\n"
      "frame=   75 fps=0.0 q=-1.0 size=0kB\n"
      "[mp4 @ 0x2] Error writing trailer of out.mp4: No space left on device\n"
      "Conversion done with warnings\n";
  EXPECT_EQ(media_output::decisive_lines(stderr_text),
            "[mp4 @ 0x2] Error writing trailer of out.mp4: No space left on device | [libx264 @ 0x1] using cpu "
            "capabilities: MMX2 SSE2Fast | Conversion done with warnings");
  // The error line is 69 bytes long. The next one would bring the total to 69 + 3 + 53 = 125, over
  // the limit of 80, so it is left out whole instead of being cut.
  EXPECT_EQ(media_output::decisive_lines(stderr_text, 80),
            "[mp4 @ 0x2] Error writing trailer of out.mp4: No space left on device");
  EXPECT_EQ(media_output::decisive_lines(""), "");

  // Long texts are bounded, never cut inside a character.
  std::string many;
  // Each of the last lines is 16 + 1 + 6 = 23 bytes, the three accented letters taking two bytes
  // each. Four of them with separators need 4 × 23 + 3 × 3 = 101 bytes, one more than the limit
  // below. The newest, number 199, has to survive.
  for (int i = 0; i < 200; ++i) many += "Error number " + std::to_string(i) + " \xC3\xA9\xC3\xA9\xC3\xA9\n";
  const std::string bounded = media_output::decisive_lines(many, 100);
  EXPECT_LE(bounded.size(), 100u);
  EXPECT_NE(bounded.find("Error number 199"), std::string::npos) << bounded;
  // A single line that is too long has no whole line to fall back on, so it is cut: 47 bytes of
  // text and three dots make exactly 50.
  std::string single(300, 'x');
  single = "error: " + single + "\xC3\xA9";
  const std::string cut = media_output::decisive_lines(single, 50);
  EXPECT_EQ(cut.size(), 50u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
}

// The one line that says why FFmpeg gave up: the last error line that names a cause.
TEST(FinishedOutput, CauseLineIsTheLastErrorThatNamesACause) {
  struct Case {
    std::string stderr_text;
    std::string cause;
  };
  // A later line without a cause does not displace an earlier one that has it: "Error initializing
  // output stream 0:1 --" ends empty, so the header error wins, and "Conversion failed!" explains
  // nothing. Where two lines name a cause, the later is taken. The "[avi @ ...]" prefix is
  // removed, and text without such an error gives an empty string.
  const std::vector<Case> cases = {
      {"Input #0, avi, from 'out.avi':\n  Stream #0:0: Video: mpeg4\n"
       "Could not write header for output file #0 (incorrect codec parameters ?): Operation not permitted\n"
       "Error initializing output stream 0:1 -- \nStream mapping:\n  Stream #1:1 -> #0:1 (copy)\n"
       "    Last message repeated 1 times\n",
       "Could not write header for output file #0 (incorrect codec parameters ?): Operation not permitted"},
      {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5585bb04b980] moov atom not found\r\nin.mp4: Invalid data found when "
       "processing input\r\n",
       "in.mp4: Invalid data found when processing input"},
      {"[avi @ 0x55d0c0a1b2c0] Could not find tag for codec opus in stream #1\nConversion failed!\n",
       "Could not find tag for codec opus in stream #1"},
      {"Press [q] to stop\nframe=   10 fps=0.0\nConversion failed!\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(media_output::cause_line(c.stderr_text), c.cause) << c.stderr_text;
  // The line has 407 characters, and the limit includes the three dots that mark the cut.
  const std::string long_line = "Error: " + std::string(400, 'x') + "\n";
  const std::string cut = media_output::cause_line(long_line);
  EXPECT_EQ(cut.size(), media_output::kCauseLineMaxChars);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
}

TEST(FinishedOutput, OnlyASoundFileReplacesTheTarget) {
  TempDir dir;
  tavro::pipeline::PathMediaTools tools;
  const fs::path target = dir / "out.mp4", good = dir / "good.mp4", bad = dir / "bad.mp4";
  // This text marks the old target, so reading it back shows that a refused output did not touch
  // it.
  write_text(target, "earlier");
  make_clip(good, 10, "30", false);
  write_text(bad, "not media");

  // A write error in FFmpeg's stderr wins even over a readable file.
  EXPECT_THROW(media_output::put_ffmpeg_output_in_place(tools.ffprobe_command(), "Error writing trailer of x: No space "
                                                        "left on device", good, target, {}),
               media_output::OutputCheckError);
  // The new file is deleted although it is a playable clip, because stderr reported a failed
  // write.
  EXPECT_FALSE(fs::exists(good));
  EXPECT_EQ(read_text(target), "earlier");

  // The exception is caught by hand because its text and its kind both matter: rename_failed() is
  // false, since the file was refused by the check and not by the move.
  try {
    media_output::put_ffmpeg_output_in_place(tools.ffprobe_command(), "", bad, target, {});
    FAIL();
  } catch (const media_output::OutputCheckError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("the output file cannot be read as media", 0), 0u) << e.what();
    EXPECT_FALSE(e.rename_failed());
  }
  EXPECT_FALSE(fs::exists(bad));
  EXPECT_EQ(read_text(target), "earlier");

  // The first refusal deleted this clip, so it is made again. It has no audio stream, which is a
  // problem only when audio is asked for; the call with {} below accepts the same file. The probe
  // itself leaves the file in place.
  make_clip(good, 10, "30", false);
  EXPECT_EQ(media_output::probe_output_problem(tools.ffprobe_command(), good, {.video = true, .audio = true}),
            "the output file holds no audio stream");
  media_output::put_ffmpeg_output_in_place(tools.ffprobe_command(), "", good, target, {});
  EXPECT_FALSE(fs::exists(good));
  EXPECT_EQ(stream_of(probe_json(target), "video").value("codec_type", ""), "video");

  // Staying in the target's folder lets the final rename happen without a copy across file
  // systems, and keeping the extension lets FFmpeg choose the same container.
  EXPECT_EQ(media_output::temporary_output_path("/v/clip.mkv").parent_path(), "/v");
  EXPECT_EQ(media_output::temporary_output_path("/v/clip.mkv").extension(), ".mkv");
}

// A checked write's temporary file beside the user's output (a studio export's join) is listed in
// the run's partial-output ledger while it lives, so that a run killed mid-write leaves it to the
// next start; the start settles it as any other partial output.
TEST(FinishedOutput, ATemporaryOutputIsListedAsAPartialOutputWhileItLives) {
  TempDir dir;
  tavro::pipeline::PartialOutputRecords records;
  const auto place = records.place(dir / ".tavro");
  // Declared outside the block so that the path can still be checked after the temporary output is
  // destroyed.
  fs::path temp;
  {
    const media_output::TemporaryOutput written(dir / "out" / "export.mp4", place);
    temp = written.path();
    EXPECT_TRUE(tavro::pipeline::is_partial_output_name(temp)) << temp;
    // The entry is there before the test writes any content, so a run killed during the write
    // leaves a listed file.
    EXPECT_EQ(tavro::process::read_ledger_lines(place.file), std::vector<std::string>{fs::absolute(temp).string()});
    write_text(temp, "cut short");
  }
  // Leaving the block removes the file and, as its entry was the last one, the ledger file too.
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_FALSE(fs::exists(place.file));
  // Without a ledger place the temporary output works unlisted and creates no ledger.
  const media_output::TemporaryOutput unlisted(dir / "out" / "export.mp4");
  EXPECT_FALSE(fs::exists(place.file));
}

/*
 * Checks the path from a user's free-text FFmpeg parameters to the finished argument list. The
 * text is first split into tokens, then each token is kept or dropped with a message, and the
 * builder places what is kept between its own input and output arguments. With a live preview, a
 * filter graph splits the video into a main and a preview branch, and a video filter from the user
 * has to move into that graph. The tests compare whole token lists, since FFmpeg gives an option
 * to the next file on the command line and the order is part of the result. No FFmpeg process is
 * started here.
 */
#include "core/pipeline/ffmpeg_builder.h"
#include "core/pipeline/ffmpeg_params_sanitizer.h"
#include "core/pipeline/media_tools.h"

#include <gtest/gtest.h>

using namespace tavro::pipeline;
using Tokens = std::vector<std::string>;

// Quotes group text and then vanish, and quoted and bare pieces that touch form one token: abc"d
// e"f gives "abcd ef". An unclosed quote runs to the end of the text, an empty pair yields no
// token, and a double quote inside single quotes is an ordinary character. The ideographic space
// U+3000 and the no-break space U+00A0 separate tokens just as a tab does.
TEST(PipelineFfmpegParams, TokenizerHonoursQuotesAndUnicodeSpace) {
  struct Case {
    const char* text;
    Tokens tokens;
  } cases[] = {
      {"-c:v libx264 -preset medium -crf 20", {"-c:v", "libx264", "-preset", "medium", "-crf", "20"}},
      {"-vf \"scale=1280:-2,unsharp\"", {"-vf", "scale=1280:-2,unsharp"}},
      {"-metadata title='My clip'", {"-metadata", "title=My clip"}},
      {"abc\"d e\"f", {"abcd ef"}},
      {"-metadata \"title=a b", {"-metadata", "title=a b"}},
      {"\"\" -an", {"-an"}},
      {"a\u3000b\tc\u00a0d", {"a", "b", "c", "d"}},
      {"'it\"s'", {"it\"s"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize_ffmpeg_params(c.text), c.tokens) << c.text;
}

TEST(PipelineFfmpegParams, TokenRulesDropInputsControlsAndUrls) {
  struct Case {
    const char* text;
    Tokens kept;
    Tokens dropped;
  } cases[] = {
      {"-c:v libx264 -preset medium -crf 20", {"-c:v", "libx264", "-preset", "medium", "-crf", "20"}, {}},
      {"-I in.mp4 -crf 20",
       {"-crf", "20"},
       {"[FFmpegBuilder] Dropping disallowed token: -I",
        "[FFmpegBuilder] Dropping stray argument (FFmpeg would write it as an output): in.mp4"}},
      {"--input x", {}, {"[FFmpegBuilder] Dropping disallowed token: --input",
                         "[FFmpegBuilder] Dropping stray argument (FFmpeg would write it as an output): x"}},
      {"-metadata FILE:x", {}, {"[FFmpegBuilder] Dropping protocol/URL-like token: FILE:x",
                                "[FFmpegBuilder] Dropping option without a value: -metadata"}},
      {"-crf abc://d", {}, {"[FFmpegBuilder] Dropping protocol/URL-like token: abc://d",
                            "[FFmpegBuilder] Dropping option without a value: -crf"}},
      {"-crf Concat:a", {}, {"[FFmpegBuilder] Dropping protocol/URL-like token: Concat:a",
                             "[FFmpegBuilder] Dropping option without a value: -crf"}},
      {"| ; >> -an", {"-an"}, {"[FFmpegBuilder] Dropping unsafe redirection/control token: |",
                               "[FFmpegBuilder] Dropping unsafe redirection/control token: ;",
                               "[FFmpegBuilder] Dropping unsafe redirection/control token: >>"}},
      {"-metadata a>b", {}, {"[FFmpegBuilder] Dropping unsafe token containing redirection chars: a>b",
                             "[FFmpegBuilder] Dropping option without a value: -metadata"}},
      {"-metadata title=a;b", {"-metadata", "title=a;b"}, {}},
  };
  for (const auto& c : cases) {
    SanitizedParams p = sanitize_ffmpeg_params(c.text);
    EXPECT_EQ(p.args, c.kept) << c.text;
    EXPECT_EQ(p.dropped, c.dropped) << c.text;
  }
}

// An option whose value is refused goes together with that value, so most refusals here leave an
// empty list. The -x264-params and -x265-params values are judged by the keys inside them: keyint
// passes, stats and recon-y4m-exec do not. Only the kept arguments are compared, not the messages.
TEST(PipelineFfmpegParams, OnlyEncodingOptionsWithHarmlessValuesPass) {
  struct Case {
    const char* text;
    Tokens kept;
  } cases[] = {
      // Extra outputs, inputs from files, and options that read or write files never pass.
      {"-crf 18 /tmp/elsewhere.mp4", {"-crf", "18"}},
      {"-c:v -crf 20", {"-c:v", "-crf"}},  // FFmpeg takes "-crf" as the codec; "20" would be an output
      {"-attach font.ttf -vstats_file v.log -passlogfile p -filter_complex_script g -report", {}},
      {"-f tee -map 0 -filter_complex split", {}},
      {"-x264-params keyint=48:min-keyint=24", {"-x264-params", "keyint=48:min-keyint=24"}},
      {"-x264-params stats=x.log:pass=1", {}},
      {"-x265-params recon-y4m-exec=sh", {}},
      {"-x265-params hdr-opt=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)",
       {"-x265-params",
        "hdr-opt=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)"}},
      {"-vf scale=1280:-2,unsharp", {"-vf", "scale=1280:-2,unsharp"}},
      {"-vf \"scale=w='min(1280,iw)':h=-2\"", {"-vf", "scale=w='min(1280,iw)':h=-2"}},
      {"-vf movie=secret.png", {}},
      {"-vf subtitles=/etc/passwd", {}},
      {"-vf \"scale=2:2[x];[x]null\"", {}},
      {"-filter:v drawtext=textfile=/etc/shadow", {}},
      {"-af volume=2 -an -pix_fmt yuv420p10le", {"-af", "volume=2", "-an", "-pix_fmt", "yuv420p10le"}},
      {"-metadata:s:v:0 language=eng -movflags +faststart", {"-metadata:s:v:0", "language=eng", "-movflags", "+faststart"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_ffmpeg_params(c.text).args, c.kept) << c.text;
}

// Quality sets the width cap and the scaler: 1920 with lanczos, 1280 with bicubic, 960 with
// fast_bilinear. The cap min(1920,iw) shrinks but does not enlarge, so a 1280 wide source stays at
// 1280, and h=-2 keeps the aspect ratio with an even height. The single quotes stop FFmpeg from
// reading the comma in min() as the start of another filter. Native and Tonemap both add tone
// mapping to the preview branch; Off leaves it out.
TEST(PipelineFfmpegBuilder, PreviewGraphByQualityAndHdrMode) {
  EXPECT_EQ(preview_split_graph(PreviewQuality::Quality, HdrPreviewMode::Native),
            "[0:v]split=2[main][preview_raw];[preview_raw]tonemap=hable,"
            "scale=w='min(1920,iw)':h=-2:flags=lanczos[preview]");
  EXPECT_EQ(preview_split_graph(PreviewQuality::Performance, HdrPreviewMode::Off),
            "[0:v]split=2[main][preview_raw];[preview_raw]scale=w='min(960,iw)':h=-2:flags=fast_bilinear[preview]");
  EXPECT_EQ(preview_split_graph(PreviewQuality::Balanced, HdrPreviewMode::Tonemap),
            "[0:v]split=2[main][preview_raw];[preview_raw]tonemap=hable,"
            "scale=w='min(1280,iw)':h=-2:flags=bicubic[preview]");
}

// The letter case of the extension does not matter, and only the last path component counts, so
// dir.mp4/clip has none. A bare ".mp4" is a hidden file's name without an extension.
TEST(PipelineFfmpegBuilder, FragmentedFlagsFollowTheExtension) {
  for (const char* name : {"clip.MP4", "a/b.mov", "c.m4v"}) EXPECT_TRUE(wants_fragmented_mp4(name)) << name;
  for (const char* name : {"clip.mkv", "clip", ".mp4", "dir.mp4/clip"}) EXPECT_FALSE(wants_fragmented_mp4(name)) << name;
}

TEST(PipelineFfmpegBuilder, ArgumentOrderWithAndWithoutPreview) {
  PathMediaTools tools;
  FfmpegBuilder plain(tools.ffmpeg_command());
  plain.y4m_stdin_input()
      .sanitize_user_ffmpeg_params("-c:v libx264 -preset medium -crf 20")
      .add_metadata_comment("Upscaled with tavro - x")
      .append_output("/v/out.mp4");
  // The yuv4mpegpipe format stands before -i because it describes the input. The fragmented MP4
  // flags and the packet flushing appear because the output ends in .mp4; the .mkv output below
  // gets neither.
  EXPECT_EQ(plain.arguments(), (Tokens{"-y", "-hide_banner", "-f", "yuv4mpegpipe", "-i", "pipe:", "-c:v", "libx264",
                                       "-preset", "medium", "-crf", "20", "-metadata",
                                       "comment=Upscaled with tavro - x", "-movflags", kFragmentedMp4Flags, "-flush_packets", "1",
                                       "file:/v/out.mp4"}));
  EXPECT_EQ(plain.command().program(), "ffmpeg");

  FfmpegBuilder preview(tools.ffmpeg_command());
  preview.y4m_stdin_input()
      .sanitize_user_ffmpeg_params("-crf 20")
      .add_preview_split(PreviewQuality::Quality, HdrPreviewMode::Native)
      .append_output("/v/out.mkv")
      .add_preview_output(PreviewQuality::Quality);
  // Two outputs share one command. The -map "[main]" stands before the file and so belongs to it;
  // what follows the file belongs to the second output, an MJPEG stream on standard output ("-").
  // Swapping these groups would send the preview to the user's file.
  EXPECT_EQ(preview.arguments(),
            (Tokens{"-y", "-hide_banner", "-f", "yuv4mpegpipe", "-i", "pipe:", "-crf", "20", "-filter_complex",
                    preview_split_graph(PreviewQuality::Quality, HdrPreviewMode::Native), "-map", "[main]",
                    "file:/v/out.mkv", "-map", "[preview]", "-f", "mjpeg", "-q:v", "6", "-pix_fmt", "yuvj420p", "-"}));
}

// FFmpeg refuses -vf on a stream that comes out of -filter_complex, so the user's chain leaves the
// arguments and becomes a step of the main branch. The split then feeds main_src, the chain turns
// that into main, and -map "[main]" works as before. The preview branch is taken at the split and
// does not pass through the user's filter.
TEST(PipelineFfmpegBuilder, UserVideoFilterJoinsTheMainBranchWithPreview) {
  PathMediaTools tools;
  FfmpegBuilder b(tools.ffmpeg_command());
  b.y4m_stdin_input()
      .sanitize_user_ffmpeg_params("-vf scale=32:-2 -crf 20")
      .add_preview_split(PreviewQuality::Performance, HdrPreviewMode::Off);
  EXPECT_EQ(b.arguments(),
            (Tokens{"-y", "-hide_banner", "-f", "yuv4mpegpipe", "-i", "pipe:", "-crf", "20", "-filter_complex",
                    "[0:v]split=2[main_src][preview_raw];[main_src]scale=32:-2[main];[preview_raw]"
                    "scale=w='min(960,iw)':h=-2:flags=fast_bilinear[preview]",
                    "-map", "[main]"}));
}

// The "file:" prefix and an absolute path keep FFmpeg from reading a name such as http:x.mp4 as a
// protocol or one with a leading dash as an option. The ".." in /v/../w is folded away, and a
// relative name is resolved against the current directory.
TEST(PipelineFfmpegBuilder, FileNamesReachFfmpegAsFileUrls) {
  EXPECT_EQ(ffmpeg_file_arg("/v/-i.mp4"), "file:/v/-i.mp4");
  EXPECT_EQ(ffmpeg_file_arg("/v/../w/http:x.mp4"), "file:/w/http:x.mp4");
  EXPECT_EQ(ffmpeg_file_arg("rel.mp4"), "file:" + (std::filesystem::current_path() / "rel.mp4").string());
}

// The command line of a run's encoding child: FFmpeg reading VSPipe's Y4M on standard input and
// writing the job's output file and, with a live preview, MJPEG frames on standard output.
//
// Arguments accumulate in call order. The executor's order gives:
//   -y -hide_banner -f yuv4mpegpipe -i pipe: <user params> [-metadata comment=...]
//   [-filter_complex <split graph> -map [main]] [<container's video options>] [-movflags <fragmented> -flush_packets 1] <output>
//   [-map [preview] -f mjpeg -q:v <q> -pix_fmt yuvj420p -]
#pragma once

#include "core/engine/pipeline_job.h"
#include "platform/process/child_command.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::pipeline {

using engine::HdrPreviewMode;
using engine::PreviewQuality;

inline constexpr const char* kFragmentedMp4Flags = "+frag_every_frame+empty_moov+default_base_moof";

class FfmpegBuilder {
 public:
  // `base` is the FFmpeg command of the media tools (program, working folder, PATH); "-y" and
  // "-hide_banner" are appended.
  explicit FfmpegBuilder(process::ChildCommand base);

  // "-f", "yuv4mpegpipe", "-i", "pipe:".
  FfmpegBuilder& y4m_stdin_input();
  // The accepted tokens of the user's text; each dropped token is reported on standard error.
  FfmpegBuilder& sanitize_user_ffmpeg_params(std::string_view text);
  // "-metadata", "comment=" + text.
  FfmpegBuilder& add_metadata_comment(const std::string& comment);
  // "-filter_complex", the split graph, "-map", "[main]". A video filter chain among the user's
  // parameters moves into the graph's main branch (FFmpeg refuses -vf on a stream fed by a graph).
  FfmpegBuilder& add_preview_split(PreviewQuality quality, HdrPreviewMode hdr);
  // The video options the output's container needs, the fragmented-MP4 flags for .mp4/.mov/.m4v,
  // then the output as a "file:" argument.
  FfmpegBuilder& append_output(const std::filesystem::path& output);
  // "-map", "[preview]", "-f", "mjpeg", "-q:v", 24/14/6, "-pix_fmt", "yuvj420p", "-".
  FfmpegBuilder& add_preview_output(PreviewQuality quality);

  const std::vector<std::string>& arguments() const { return args_; }
  const std::vector<std::string>& dropped_lines() const { return dropped_; }
  // The program and every argument, each in double quotes, separated by blanks.
  std::string command_text() const;
  // The finished command (the builder's arguments after those of the base command).
  process::ChildCommand command() const;

 private:
  process::ChildCommand base_;
  std::vector<std::string> args_;
  std::vector<std::string> dropped_;
};

// The split graph: "[0:v]split=2[main][preview_raw];[preview_raw]" + ["tonemap=hable,"] + scale.
// With a user chain: "[0:v]split=2[main_src][preview_raw];[main_src]<chain>[main];[preview_raw]...".
std::string preview_split_graph(PreviewQuality quality, HdrPreviewMode hdr,
                                const std::optional<std::string>& user_video_chain = std::nullopt);

// Whether FFmpeg should write the output as fragmented MP4 (.mp4, .mov, .m4v in any case).
bool wants_fragmented_mp4(const std::filesystem::path& output);

}  // namespace tavro::pipeline

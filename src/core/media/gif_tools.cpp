/*
 * GIFs are made and turned back into video by one ffmpeg run each, after a check that the output
 * is not the input. Encoding goes through run_into_place, while the way back starts the process
 * itself so that ffmpeg can write to this process's streams. The path helpers work on text alone,
 * without touching the disk, and name the video after the GIF.
 */
#include "core/media/gif_tools.h"

#include "core/media/media_tools.h"
#include "core/media/tool_runs.h"
#include "platform/process/child.h"
#include "platform/process/process_error.h"
#include "core/media/media_error.h"

namespace tavro::media {

std::string path_stem(const std::string& path) {
  std::string p = path;
  // Trailing slashes and "/." endings can alternate, so both are stripped until neither is left:
  // "a/b.gif/./" becomes "a/b.gif/.", then "a/b.gif", and the stem is "b".
  for (;;) {
    while (!p.empty() && p.back() == '/') p.pop_back();
    if (p == ".") return "";
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, "/.") == 0) {
      p.resize(p.size() - 2);
      continue;
    }
    break;
  }
  std::string name = p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
  if (name.empty() || name == "..") return "";
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string encode_to_gif(const MediaHost* app, const std::string& input_path, const std::string& output_path) {
  refuse_output_over_inputs(output_path, {input_path}, "GIF encoding failed: ");
  send_log(app, "[tavro] Encoding to GIF with palette optimization...");
  process::ChildCommand cmd = ffmpeg_command(app);
  // The graph splits the frames into two copies, one to compute the palette and one to be drawn
  // with it, so a single run is enough.
  cmd.args({"-y", "-i", media_file_arg(input_path), "-vf", kGifPaletteGraph});
  run_into_place(app, cmd, output_path, "GIF encoding failed: ");
  return output_path;
}

std::string convert_gif_to_video(const MediaHost* app, const std::string& gif_path, const std::string& output_dir) {
  return convert_gif_to_video_file(app, gif_path, join_path(output_dir, path_stem(gif_path) + ".mkv"));
}

std::string convert_gif_to_video_file(const MediaHost* app, const std::string& gif_path, const std::string& output) {
  refuse_output_over_inputs(output, {gif_path}, "GIF conversion failed: ");
  send_log(app, "[tavro] Converting GIF to video...");
  process::ChildCommand cmd = ffmpeg_command(app);
  // With no codec named, ffmpeg picks the container and codecs from the output's extension.
  cmd.args({"-y", "-loglevel", "error", "-i", media_file_arg(gif_path), media_file_arg(output)});
  // FFmpeg's output goes to this process's streams; its input is empty, never the terminal.
  cmd.stdin_stream(process::Stdio::null()).stdout_stream(process::Stdio::inherit()).stderr_stream(process::Stdio::inherit());
  process::ExitStatus status;
  try {
    status = process::spawn(cmd).wait();
  } catch (const process::ProcessError& e) {
    throw MediaError(std::string("GIF conversion failed: ") + e.what());
  }
  // FFmpeg's own message has already gone to the inherited error stream, so there is no text to
  // add here.
  if (!status.success()) throw MediaError("GIF conversion failed");
  return output;
}

}  // namespace tavro::media

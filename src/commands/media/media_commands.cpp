/*
 * Puts the file-access guard between the media command names and the functions that do the work. A
 * body takes its arguments first, then passes its input paths through readable, and a command with
 * an output path finishes in new_output, which claims the output before the tool runs and settles
 * it after success. The bodies catch nothing, so a refusal by the guard or a failure of the tool
 * leaves them as an exception. The download command takes another route: it hands over its link
 * with a callback that asks the guard about local files.
 */
#include "commands/media/media_commands.h"

#include "core/media/alpha_tools.h"
#include "core/media/duration_probe.h"
#include "core/media/fps_and_loop.h"
#include "core/media/gif_tools.h"
#include "core/files/file_access.h"
#include "core/files/file_error.h"
#include "core/media/hw_encoders.h"
#include "core/media/link_ingest.h"
#include "core/media/media_info.h"
#include "core/media/pass_resize.h"
#include "core/media/preview_frames.h"
#include "core/media/segment_join.h"
#include "core/media/thumbnails.h"
#include "types/media_tool_args.h"

#include <cmath>

namespace tavro::media {

namespace {

using surface::AppHandle;
using surface::CommandArgs;
using surface::Json;

// Records are written with their keys in order; the answer travels as a plain JSON value.
Json answer(const nlohmann::ordered_json& value) { return Json::parse(value.dump()); }

// Fixes the mode in one place, so a command registered through here cannot end up waiting on a
// tool outside the blocking pool.
void add(surface::CommandTable& table, const char* name, surface::ValueBody body) {
  table.add(name, surface::CommandMode::AsyncBlocking, surface::value_command(std::move(body)));
}

// Read access (app/command_access.cpp): the canonical path; a file missing from a readable
// place is passed on for the tool to report.
std::string readable(const AppHandle& app, const std::string& path) {
  // local_link_check calls read without PassThrough, because there a missing file has to raise the
  // error that it turns into false.
  return app.file_access.read(path, files::Missing::PassThrough).string();
}

// A new output of the tool reading `inputs` (FileAccess::create_output): `work` writes the file it
// is handed; kept as the application's once made, removed when the work fails.
template <typename Work>
Json new_output(const AppHandle& app, const std::string& output, const std::vector<std::string>& inputs, Work work) {
  // The guard is asked before any work starts, so a refused output means that the tool is never
  // run.
  files::PendingOutput out(app.file_access, app.file_access.create_output(output, inputs, files::Missing::PassThrough));
  // The work gets the path held by out, not the page's own text; a file written elsewhere would
  // escape the keep-or-remove handling.
  Json answer = work(out.path().string());
  // Has to follow the work: an exception above skips this line, and out is then destroyed
  // unsettled.
  out.settle();
  return answer;
}

}  // namespace

void register_media_commands(surface::CommandTable& table) {
  add(table, "get_media_info", [](const CommandArgs& args, const AppHandle& app) {
    std::string path = args.text("filePath");
    // Overwriting the variable leaves no unchecked text for later lines to use by accident.
    path = readable(app, path);
    // One probe serves both the record and the track list, so the two describe the same state of
    // the file.
    const MediaInfo info = probe_media_info(&app, path);
    nlohmann::ordered_json record = write_media_info(info);
    record["tracks"] = write_media_tracks(info.tracks);  // the page lists what an output will carry
    return answer(record);
  });
  add(table, "probe_media_duration_seconds", [](const CommandArgs& args, const AppHandle& app) {
    std::string path = args.text("filePath");
    refuse_blank_media_path(path);  // the probe's own text comes before the guard's
    path = readable(app, path);
    double seconds = probe_media_duration_seconds(&app, path);
    // JSON has no NaN or infinity, so a duration that is not finite is answered as null, while
    // 12.5 stays 12.5.
    return std::isfinite(seconds) ? Json(seconds) : Json(nullptr);
  });
  add(table, "detect_hw_encoding", [](const CommandArgs&, const AppHandle& app) {
    // Takes no path from the page, so there is nothing for the guard to check.
    return answer(write_hw_encoding_support(detect_hw_encoding(&app)));
  });
  add(table, "extract_preview_frame", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    double timestamp = args.number("timestamp");
    input = readable(app, input);
    return Json(extract_preview_frame(&app, input, timestamp));
  });
  add(table, "extract_processed_preview_frame", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    double timestamp = args.number("timestamp");
    // The effect list is decoded before the path is checked, in line with the other bodies:
    // arguments first, files second.
    auto effects = args.record<std::vector<types::PreviewEffectStep>>("effects", types::read_preview_effect_step_list);
    input = readable(app, input);
    return Json(extract_processed_preview_frame(&app, input, timestamp, effects));
  });
  add(table, "extract_preview_clip", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    double timestamp = args.number("timestamp");
    double window = args.number("windowSeconds");
    input = readable(app, input);
    return Json(extract_preview_clip(&app, input, timestamp, window));
  });
  add(table, "run_pass_resize", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputFile");
    std::string output = args.text("outputPath");
    std::uint32_t edge = args.whole_number("longestEdgePx");
    // An absent mode travels on as an empty optional; what then happens to the audio is decided by
    // run_pass_resize.
    std::optional<std::string> audio = args.optional_text("audioMode");
    input = readable(app, input);
    // Capturing by reference is sound because new_output calls the lambda before it returns, while
    // input, edge and audio are still alive.
    return new_output(app, output, {input}, [&](const std::string& out) { return Json(run_pass_resize(&app, input, out, edge, audio)); });
  });
  add(table, "generate_thumbnail", [](const CommandArgs& args, const AppHandle& app) {
    std::string path = args.text("filePath");
    path = readable(app, path);
    return Json(generate_thumbnail(&app, path));
  });
  add(table, "encode_to_gif", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    std::string output = args.text("outputPath");
    input = readable(app, input);
    return new_output(app, output, {input}, [&](const std::string& out) { return Json(encode_to_gif(&app, input, out)); });
  });
  add(table, "convert_gif_to_video", [](const CommandArgs& args, const AppHandle& app) {
    std::string gif = args.text("gifPath");
    std::string dir = args.text("outputDir");
    // Has to come before the output name is built, because the stem is taken from the path
    // returned here: a returned path ending in cat.gif gives cat.mkv inside the output folder.
    gif = readable(app, gif);
    // The file it writes is named after the GIF.
    return new_output(app, join_path(dir, path_stem(gif) + ".mkv"), {gif},
                      [&](const std::string& out) { return Json(convert_gif_to_video_file(&app, gif, out)); });
  });
  add(table, "cap_output_fps", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    std::string output = args.text("outputPath");
    std::uint32_t fps = args.whole_number("maxFps");
    input = readable(app, input);
    return new_output(app, output, {input}, [&](const std::string& out) { return Json(cap_output_fps(&app, input, out, fps)); });
  });
  add(table, "loop_to_duration", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    std::string output = args.text("outputPath");
    double seconds = args.number("minDurationSecs");
    input = readable(app, input);
    return new_output(app, output, {input}, [&](const std::string& out) { return Json(loop_to_duration(&app, input, out, seconds)); });
  });
  add(table, "detect_alpha_channel", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    input = readable(app, input);
    return Json(detect_alpha_channel(&app, input));
  });
  add(table, "extract_alpha_channel", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    std::string output = args.text("outputPath");
    input = readable(app, input);
    return new_output(app, output, {input}, [&](const std::string& out) { return Json(extract_alpha_channel(&app, input, out)); });
  });
  add(table, "merge_alpha_channel", [](const CommandArgs& args, const AppHandle& app) {
    std::string rgb = args.text("rgbPath");
    std::string alpha = args.text("alphaPath");
    std::string output = args.text("outputPath");
    // The inputs are checked in this order, so when both would be refused the page hears about
    // rgbPath. Both are then named to the output's guard as inputs of the same tool run.
    rgb = readable(app, rgb);
    alpha = readable(app, alpha);
    return new_output(app, output, {rgb, alpha},
                      [&](const std::string& out) { return Json(merge_alpha_channel(&app, rgb, alpha, out)); });
  });
  add(table, "extract_and_concat_segments", [](const CommandArgs& args, const AppHandle& app) {
    auto segments = args.record<std::vector<types::VideoSegment>>("segments", types::read_video_segment_list);
    std::string output = args.text("outputPath");
    // The argument checks run in their own order, segment by segment, each clip passing the guard
    // before its file checks; the output's guard comes after them.
    validate_video_segments(segments, [&app](const std::string& clip) { return readable(app, clip); });
    // Holds one entry per segment in list order, so a clip used by two segments appears twice.
    std::vector<std::string> clips;
    for (const auto& segment : segments) clips.push_back(segment.clip_path);
    return new_output(app, output, clips,
                      [&](const std::string& out) { return Json(extract_and_concat_segments(&app, segments, out)); });
  });
  add(table, "download_media_from_url", [](const CommandArgs& args, const AppHandle& app) {
    std::string url = args.text("url");
    // There is no readable call on the link, since it need not name a local file; the callback
    // lets the download ask the guard when it does.
    return Json(download_media_from_url(&app, url, app.services.link_ingest, local_link_check(app)));
  });
}

// The returned function keeps a reference to app, so it must not be called after the application
// handle is gone.
LocalLinkCheck local_link_check(const AppHandle& app) {
  return [&app](const std::string& path) {
    try {
      // The returned path is dropped; what counts is whether the call throws.
      app.file_access.read(path);
    } catch (const files::FileError& e) {
      // Searching backwards from position 0 can match at the start alone, so this is a prefix
      // test: "Invalid path: a.mp4" gives false, while the same words later in a message do not.
      // The test depends on the guard's wording, so a changed message would turn the false answer
      // into a thrown error.
      if (std::string_view(e.what()).rfind("Invalid path", 0) == 0) return false;
      throw;
    }
    return true;
  };
}

}  // namespace tavro::media

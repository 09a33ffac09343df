#include "commands/media/media_commands.h"

#include "core/media/alpha_tools.h"
#include "core/media/duration_probe.h"
#include "core/media/fps_and_loop.h"
#include "core/media/gif_tools.h"
#include "core/media/guarded_paths.h"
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

void add(surface::CommandTable& table, const char* name, surface::ValueBody body) {
  table.add(name, surface::CommandMode::AsyncBlocking, surface::value_command(std::move(body)));
}

}  // namespace

void register_media_commands(surface::CommandTable& table) {
  add(table, "get_media_info", [](const CommandArgs& args, const AppHandle& app) {
    std::string path = args.text("filePath");
    path = readable_media_path(app, path);
    const MediaInfo info = probe_media_info(&app, path);
    nlohmann::ordered_json record = write_media_info(info);
    record["tracks"] = write_media_tracks(info.tracks);  // the page lists what an output will carry
    return answer(record);
  });
  add(table, "probe_media_duration_seconds", [](const CommandArgs& args, const AppHandle& app) {
    std::string path = args.text("filePath");
    refuse_blank_media_path(path);  // the probe's own text comes before the guard's
    path = readable_media_path(app, path);
    double seconds = probe_media_duration_seconds(&app, path);
    return std::isfinite(seconds) ? Json(seconds) : Json(nullptr);
  });
  add(table, "detect_hw_encoding", [](const CommandArgs&, const AppHandle& app) {
    return answer(write_hw_encoding_support(detect_hw_encoding(&app)));
  });
  add(table, "extract_preview_frame", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    double timestamp = args.number("timestamp");
    input = readable_media_path(app, input);
    return Json(extract_preview_frame(&app, input, timestamp));
  });
  add(table, "extract_processed_preview_frame", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    double timestamp = args.number("timestamp");
    auto effects = args.record<std::vector<types::PreviewEffectStep>>("effects", types::read_preview_effect_step_list);
    input = readable_media_path(app, input);
    return Json(extract_processed_preview_frame(&app, input, timestamp, effects));
  });
  add(table, "extract_preview_clip", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    double timestamp = args.number("timestamp");
    double window = args.number("windowSeconds");
    input = readable_media_path(app, input);
    return Json(extract_preview_clip(&app, input, timestamp, window));
  });
  add(table, "run_pass_resize", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputFile");
    std::string output = args.text("outputPath");
    std::uint32_t edge = args.whole_number("longestEdgePx");
    std::optional<std::string> audio = args.optional_text("audioMode");
    input = readable_media_path(app, input);
    output = writable_media_path(app, output);
    return Json(run_pass_resize(&app, input, output, edge, audio));
  });
  add(table, "generate_thumbnail", [](const CommandArgs& args, const AppHandle& app) {
    std::string path = args.text("filePath");
    path = readable_media_path(app, path);
    return Json(generate_thumbnail(&app, path));
  });
  add(table, "encode_to_gif", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    std::string output = args.text("outputPath");
    input = readable_media_path(app, input);
    output = writable_media_path(app, output);
    return Json(encode_to_gif(&app, input, output));
  });
  add(table, "convert_gif_to_video", [](const CommandArgs& args, const AppHandle& app) {
    std::string gif = args.text("gifPath");
    std::string dir = args.text("outputDir");
    gif = readable_media_path(app, gif);
    // The file it will write, named after the GIF, must pass for writing.
    writable_media_path(app, join_path(dir, path_stem(gif) + ".mkv"));
    return Json(convert_gif_to_video(&app, gif, dir));
  });
  add(table, "cap_output_fps", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    std::string output = args.text("outputPath");
    std::uint32_t fps = args.whole_number("maxFps");
    input = readable_media_path(app, input);
    output = writable_media_path(app, output);
    return Json(cap_output_fps(&app, input, output, fps));
  });
  add(table, "loop_to_duration", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    std::string output = args.text("outputPath");
    double seconds = args.number("minDurationSecs");
    input = readable_media_path(app, input);
    output = writable_media_path(app, output);
    return Json(loop_to_duration(&app, input, output, seconds));
  });
  add(table, "detect_alpha_channel", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    input = readable_media_path(app, input);
    return Json(detect_alpha_channel(&app, input));
  });
  add(table, "extract_alpha_channel", [](const CommandArgs& args, const AppHandle& app) {
    std::string input = args.text("inputPath");
    std::string output = args.text("outputPath");
    input = readable_media_path(app, input);
    output = writable_media_path(app, output);
    return Json(extract_alpha_channel(&app, input, output));
  });
  add(table, "merge_alpha_channel", [](const CommandArgs& args, const AppHandle& app) {
    std::string rgb = args.text("rgbPath");
    std::string alpha = args.text("alphaPath");
    std::string output = args.text("outputPath");
    rgb = readable_media_path(app, rgb);
    alpha = readable_media_path(app, alpha);
    output = writable_media_path(app, output);
    return Json(merge_alpha_channel(&app, rgb, alpha, output));
  });
  add(table, "extract_and_concat_segments", [](const CommandArgs& args, const AppHandle& app) {
    auto segments = args.record<std::vector<types::VideoSegment>>("segments", types::read_video_segment_list);
    std::string output = args.text("outputPath");
    // The argument checks run in their own order, segment by segment, each clip passing the guard
    // before its file checks; the output's guard comes after them.
    validate_video_segments(segments, [&app](const std::string& clip) { return readable_media_path(app, clip); });
    output = writable_media_path(app, output);
    return Json(extract_and_concat_segments(&app, segments, output));
  });
  add(table, "download_media_from_url", [](const CommandArgs& args, const AppHandle& app) {
    std::string url = args.text("url");
    return Json(download_media_from_url(&app, url, app.services.link_ingest));
  });
}

}  // namespace tavro::media

/*
 * Hardware support is found by searching ffmpeg's encoder list as plain text. detect_hw_encoding
 * runs the tool and passes on its output, while the search itself starts nothing and works on any
 * list given to it.
 */
#include "core/media/hw_encoders.h"
#include "base/text/utf8.h"

#include "core/media/media_tools.h"
#include "base/text/text_forms.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"
#include "core/media/media_error.h"

namespace tavro::media {

namespace {

// Codec and family are joined before the search, so "h264" matches "h264_nvenc" but not "libx264".
// One match is enough.
bool lists_any(std::string_view list, const char* codec) {
  for (const char* family : {"_nvenc", "_videotoolbox", "_qsv", "_amf", "_v4l2m2m"})
    if (list.find(std::string(codec) + family) != std::string_view::npos) return true;
  return false;
}

}  // namespace

HwEncodingSupport hw_encoding_from_list(std::string_view encoder_list) {
  // FFmpeg calls its H.265 encoders "hevc". The values fill the struct by position, so their order
  // must match its fields.
  return HwEncodingSupport{lists_any(encoder_list, "h264"), lists_any(encoder_list, "hevc"),
                           lists_any(encoder_list, "av1")};
}

HwEncodingSupport detect_hw_encoding(const MediaHost* app) {
  process::ChildCommand cmd = ffmpeg_command(app).time_limit(kProbeTimeLimit);
  cmd.args({"-encoders", "-hide_banner"});
  try {
    return hw_encoding_from_list(text::lossy_utf8(process::run_to_completion(cmd).out));
  } catch (const process::ProcessError& e) {
    throw MediaError(std::string("Failed to run ffmpeg: ") + e.what());
  }
}

nlohmann::ordered_json write_hw_encoding_support(const HwEncodingSupport& support) {
  nlohmann::ordered_json j;
  j["h264"] = support.h264;
  j["h265"] = support.h265;
  j["av1"] = support.av1;
  return j;
}

}  // namespace tavro::media

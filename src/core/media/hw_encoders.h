// Which of H.264, H.265 and AV1 the FFmpeg found can encode with a hardware encoder (NVENC,
// VideoToolbox, Quick Sync, AMF, V4L2 memory-to-memory). Describes the build, not the devices.
#pragma once

#include "core/media/media_host.h"

#include "base/json/json_types.h"

#include <string_view>

namespace tavro::media {

struct HwEncodingSupport {
  bool h264 = false;
  bool h265 = false;
  bool av1 = false;
  bool operator==(const HwEncodingSupport&) const = default;
};

// Runs "ffmpeg -encoders -hide_banner". Throws MediaError "Failed to run ffmpeg: ..."
// when FFmpeg cannot be started; its exit code is not examined.
HwEncodingSupport detect_hw_encoding(const MediaHost* app);

// The decision on FFmpeg's encoder list.
HwEncodingSupport hw_encoding_from_list(std::string_view encoder_list);

nlohmann::ordered_json write_hw_encoding_support(const HwEncodingSupport& support);

}  // namespace tavro::media

// The request of one upscaling job: the argument "request" of run_upscaling and the parameters
// of an integration job of type "upscaling".
#pragma once

#include "types/preview_defaults.h"
#include "types/resource_limits.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

using json::Json;
using U32Pair = std::array<std::uint32_t, 2>;

// One upscaling job.
struct UpscalingRequest {
  std::string input_file;
  std::string output_dir;
  U32Pair dimensions{};  // [width, height] of the source
  std::uint32_t scale{};
  std::string engine;
  std::string model;
  std::string ffmpeg_params;
  std::string extension;
  std::uint32_t streams = 2;
  bool tiling = false;
  bool frameskip = false;
  std::uint32_t tile_width = 512;
  std::uint32_t tile_height = 512;
  bool fp16 = false;
  bool preview_enabled = false;
  std::string preview_quality = default_preview_quality();
  std::string preview_hdr_mode = default_preview_hdr_mode();
  bool sdr_to_hdr10 = false;
  std::optional<std::string> custom_model;
  bool shape_override = false;
  std::optional<U32Pair> shape_dimensions;
  std::optional<std::string> trim_timestamps;  // "start-end"
  std::uint32_t device_id = 0;
  std::optional<std::string> file_out;
  ResourceLimits resource_limits = {};
  std::uint32_t max_resolution = 0;
  std::optional<std::string> backend;
  bool experimental_spandrel_direct = false;
  AudioMode audio_mode = AudioMode::Copy;
  bool operator==(const UpscalingRequest&) const = default;
};

UpscalingRequest read_upscaling_request(const Json& value);
std::optional<std::size_t> match_upscaling_request_field(std::string_view key);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::UpscalingRequest> {
  static const RecordSpec<types::UpscalingRequest>& spec();
};

}  // namespace tavro::json

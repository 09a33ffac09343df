// The request of one restoration job: the argument "request" of run_restoration and the
// parameters of an integration job of type "restoration".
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

// One restoration job.
struct RestorationRequest {
  std::string input_file;
  std::string output_dir;
  std::string engine;
  std::string model;
  std::string ffmpeg_params;
  std::string extension;
  std::uint32_t streams = 2;
  std::uint32_t strength = 25;
  bool fp16 = false;
  std::optional<std::string> output_filename;
  ResourceLimits resource_limits = {};
  std::uint32_t max_resolution = 0;
  bool preview_enabled = false;
  std::string preview_quality = default_preview_quality();
  std::string preview_hdr_mode = default_preview_hdr_mode();
  bool sdr_to_hdr10 = false;
  std::optional<std::string> backend;
  AudioMode audio_mode = AudioMode::Copy;
  bool operator==(const RestorationRequest&) const = default;
};

RestorationRequest read_restoration_request(const Json& value);
std::optional<std::size_t> match_restoration_request_field(std::string_view key);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::RestorationRequest> {
  static const RecordSpec<types::RestorationRequest>& spec();
};

}  // namespace tavro::json

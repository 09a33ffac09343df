// The request of one interpolation job: the argument "request" of run_rife_trt, run_cain_trt,
// run_gmfss_trt and run_vfimamba, and the parameters of an integration job of type "interpolation".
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

// One interpolation job.
struct CainTrtRequest {
  std::string input_file;
  std::string output_dir;
  std::string model;
  // Without the braces, a CainTrtRequest declared with no initialiser would hold indeterminate
  // numbers here; the same goes for the other members marked {}.
  U32Pair dimensions{};
  std::string engine;
  bool fp16{};
  std::uint32_t streams{};
  bool scene_detection{};
  bool frameskip{};
  bool tiling{};
  std::uint32_t tile_width{};
  std::uint32_t tile_height{};
  bool preview_enabled{};
  std::string preview_quality = default_preview_quality();
  std::string preview_hdr_mode = default_preview_hdr_mode();
  bool sdr_to_hdr10 = false;
  std::string ffmpeg_params;
  bool padding = false;
  std::uint32_t pad_width = 0;
  std::uint32_t pad_height = 0;
  bool sensitivity = false;
  float sensitivity_value = 0.18f;
  bool rife_tta = false;
  bool rife_uhd = false;
  std::optional<std::string> rife_engine;
  std::optional<U32Pair> engine_dimensions;
  // Three states: unset, false and true. Look at the value as well as has_value(), since testing
  // the optional alone is also true for a given false.
  std::optional<bool> dynamic_shape;
  std::optional<bool> trt_enabled;
  std::optional<std::string> output_filename;
  ResourceLimits resource_limits = {};
  // Starts from the same function as preview_hdr_mode, so a new default text there changes both.
  std::string dedup_mode = default_preview_hdr_mode();
  double dedup_threshold = 0.001;
  bool loop_interpolation = false;
  std::uint32_t max_resolution = 0;
  std::optional<std::string> backend;
  bool ml_scene_detection = false;
  std::string scene_model = "";
  AudioMode audio_mode = AudioMode::Copy;
  std::uint32_t multi = 2;
  // Compares member by member, the floating-point ones exactly; a NaN in sensitivity_value or
  // dedup_threshold makes a request unequal even to itself.
  bool operator==(const CainTrtRequest&) const = default;
};

CainTrtRequest read_cain_trt_request(const Json& value);
std::optional<std::size_t> match_cain_trt_request_field(std::string_view key);

}  // namespace tavro::types

namespace tavro::json {

// Stands in the same header as the record, so that the specialisation is declared before a use of
// RecordTraits can instantiate the primary template.
template <>
struct RecordTraits<types::CainTrtRequest> {
  static const RecordSpec<types::CainTrtRequest>& spec();
};

}  // namespace tavro::json

// The request of one effect job (a built-in filter or a custom plug-in): the argument "request"
// of run_effect.
#pragma once

#include "types/preview_defaults.h"
#include "types/resource_limits.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

using json::Json;
using U32Pair = std::array<std::uint32_t, 2>;

// One effect job.
struct EffectRequest {
  std::string input_file;
  std::string output_dir;
  std::string effect_type;
  std::string engine;
  std::string ffmpeg_params;
  std::string extension;
  // A request made in code starts with 2 here, while the key itself is not required in JSON.
  std::uint32_t streams = 2;
  bool fp16 = false;
  std::optional<std::string> output_filename;
  ResourceLimits resource_limits = {};
  std::uint32_t max_resolution = 0;
  bool preview_enabled = false;
  std::string preview_quality = default_preview_quality();
  std::string preview_hdr_mode = default_preview_hdr_mode();
  bool sdr_to_hdr10 = false;
  // Unset differs from an empty text, here and in the other optional members, also when two
  // requests are compared.
  std::optional<std::string> backend;
  // Json values let one job mix numbers, texts and lists. The map sorts by key, so the order in
  // the document is lost and does not affect equality.
  std::map<std::string, Json> effect_params;  // values held unchanged
  std::optional<std::string> custom_plugin_id;
  std::optional<std::string> custom_plugin_kind;
  std::optional<std::string> custom_repo_root;
  AudioMode audio_mode = AudioMode::Copy;
  bool operator==(const EffectRequest&) const = default;
};

EffectRequest read_effect_request(const Json& value);
// A miss is an empty optional; test the optional, not the number in it, as 0 is a position too.
std::optional<std::size_t> match_effect_request_field(std::string_view key);

}  // namespace tavro::types

namespace tavro::json {

// Code that reads an EffectRequest has to see this declaration, or the primary RecordTraits
// template would be chosen instead.
template <>
struct RecordTraits<types::EffectRequest> {
  static const RecordSpec<types::EffectRequest>& spec();
};

}  // namespace tavro::json

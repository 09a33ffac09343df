// The argument "options" of build_tensorrt_engine.
#pragma once

#include "json/record_reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

using json::Json;
using U32Pair = std::array<std::uint32_t, 2>;

// A TensorRT engine build.
struct BuildEngineOptions {
  std::string onnx_path;
  // A left-out path and an empty one look the same after reading, as this is no std::optional.
  std::string engine_path;
  // The braces give 0 in a default-made record; without them the value would be indeterminate.
  std::uint32_t width{};
  std::uint32_t height{};
  bool fp16{};
  std::string timing_cache;
  // Empty when left out, so no separate test for absence is needed.
  std::vector<std::string> extra_args;
  bool operator==(const BuildEngineOptions&) const = default;
};

BuildEngineOptions read_build_engine_options(const Json& value);
std::optional<std::size_t> match_build_engine_options_field(std::string_view key);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::BuildEngineOptions> {
  static const RecordSpec<types::BuildEngineOptions>& spec();
};

}  // namespace tavro::json

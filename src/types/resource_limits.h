// Resource limits of a processing run and the two enumerations that job requests carry.
#pragma once

#include "json/record_reader.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace tavro::types {

using json::Json;

// Scheduling priority of a run's inference process.
enum class CpuPriority : std::uint8_t { Low, Normal, High };

// What becomes of the source audio in the output.
enum class AudioMode : std::uint8_t { Copy, Transcode, Discard };

struct ResourceLimits {
  CpuPriority cpu_priority = CpuPriority::Normal;
  std::uint32_t vram_limit_pct = 0;  // 0: no cap
  std::uint64_t ram_limit_mb = 0;    // 0: no cap
  bool operator==(const ResourceLimits&) const = default;
};

// Whole-value readers: an object, an array (for the record) or the variant forms; each throws
// json::ReadError with the reader's text.
ResourceLimits read_resource_limits(const Json& value);
CpuPriority read_cpu_priority(const Json& value);
AudioMode read_audio_mode(const Json& value);

std::optional<std::size_t> match_resource_limits_field(std::string_view key);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct EnumTraits<types::CpuPriority> {
  static constexpr std::array<std::string_view, 3> names{"low", "normal", "high"};
};

template <>
struct EnumTraits<types::AudioMode> {
  static constexpr std::array<std::string_view, 3> names{"copy", "transcode", "discard"};
};

template <>
struct RecordTraits<types::ResourceLimits> {
  static const RecordSpec<types::ResourceLimits>& spec();
};

}  // namespace tavro::json

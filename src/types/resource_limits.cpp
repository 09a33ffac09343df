/*
 * Reads resource limits and the two job enumerations from parsed JSON values through the shared
 * record reader.
 */
#include "types/resource_limits.h"

namespace tavro::types {

namespace {
using R = ResourceLimits;
// The row order also serves the array form: ["high", 80, 4096] sets High, 80 percent and 4096 MB.
// Missing keys keep Normal and 0.
constexpr json::Field<R> kFields[] = {
    json::defaulted<&R::cpu_priority>("cpu_priority"),
    json::defaulted<&R::vram_limit_pct>("vram_limit_pct"),
    json::defaulted<&R::ram_limit_mb>("ram_limit_mb"),
};
}  // namespace

ResourceLimits read_resource_limits(const Json& value) { return json::read_value<ResourceLimits>(value); }
CpuPriority read_cpu_priority(const Json& value) { return json::read_value<CpuPriority>(value); }
AudioMode read_audio_mode(const Json& value) { return json::read_value<AudioMode>(value); }

// Uses the same spec as the reader, so both follow one table.
std::optional<std::size_t> match_resource_limits_field(std::string_view key) {
  return json::match_field(json::RecordTraits<R>::spec(), key);
}

}  // namespace tavro::types

namespace tavro::json {
const RecordSpec<types::ResourceLimits>& RecordTraits<types::ResourceLimits>::spec() {
  static const RecordSpec<types::ResourceLimits> spec{"ResourceLimits", types::kFields};
  return spec;
}
}  // namespace tavro::json

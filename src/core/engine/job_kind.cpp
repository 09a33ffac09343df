/*
 * Gives each job kind its display name from an array whose order must follow the numbers of
 * JobKind.
 */
#include "core/engine/job_kind.h"

#include <array>

namespace tavro::engine {

std::string_view job_kind_name(JobKind kind) {
  static constexpr std::array<std::string_view, kJobKindCount> names{
      "Upscaling",  "Interpolation", "Restoration", "ColorCorrection", "ChromaKey",
      "Sharpening", "LineDarken",    "TemporalFix", "QTGMC",           "SceneDetect",
      "WarpSharpen", "Descale",      "Custom"};
  auto index = static_cast<std::size_t>(kind);
  // A number past the last kind gives an empty view instead of reading beyond the array.
  return index < names.size() ? names[index] : std::string_view{};
}

}  // namespace tavro::engine

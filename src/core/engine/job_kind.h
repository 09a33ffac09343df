// The thirteen processing kinds. The number of a kind indexes the engine-adapter table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavro::engine {

enum class JobKind : std::uint8_t {
  Upscaling = 0,
  Interpolation = 1,
  Restoration = 2,
  ColorCorrection = 3,
  ChromaKey = 4,
  Sharpening = 5,
  LineDarken = 6,
  TemporalFix = 7,
  QTGMC = 8,
  SceneDetect = 9,
  WarpSharpen = 10,
  Descale = 11,
  Custom = 12,
};

inline constexpr std::size_t kJobKindCount = 13;

// The kind's name as failure messages show it ("Upscaling", "QTGMC", ...).
std::string_view job_kind_name(JobKind kind);

}  // namespace tavro::engine

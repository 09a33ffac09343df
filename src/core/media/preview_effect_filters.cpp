/*
 * Translates a list of effect steps into one comma-separated FFmpeg filter string, using plain
 * scaling, sharpening, blur, denoise and colour filters. The base scale comes first, so the steps
 * start from a picture at most 1280 wide. Steps keep their order, and a repeated step is applied
 * again, because each filter works on the result of the one before it.
 */
#include "core/media/preview_effect_filters.h"

#include "base/text/text_forms.h"

#include <algorithm>
#include <cmath>

namespace tavro::media {

namespace {

double clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// The upscaling factor of a scale text: trailing lowercase "x" removed, the rest read as a
// number; 2 when absent or unreadable; at most 4.
float upscale_factor(const std::optional<std::string>& scale) {
  float factor = 2.0f;
  if (scale) {
    std::string text = *scale;
    while (!text.empty() && text.back() == 'x') text.pop_back();
    if (auto v = text::parse_decimal(text)) factor = static_cast<float>(*v);
  }
  // NaN compares false with everything, so it needs its own test to end up at 4.
  if (std::isnan(factor) || factor > 4.0f) factor = 4.0f;
  return factor;
}

// The last amount, 0.0, leaves the chroma planes as they are; only luma is sharpened.
std::string unsharp(const std::string& amount) { return "unsharp=5:5:" + amount + ":5:5:0.0"; }

}  // namespace

std::string build_preview_effect_filters(const std::vector<types::PreviewEffectStep>& effects) {
  std::vector<std::string> chain{kPreviewBaseScale};
  for (const auto& step : effects) {
    const std::string& t = step.type;
    if (t == "qtgmc") {
      chain.push_back("yadif=mode=send_frame:parity=auto:deint=all");
    } else if (t == "descale") {
      // A height of 0 or 40 becomes 64. The -2 in the filter lets FFmpeg derive an even width that
      // keeps the aspect ratio.
      std::uint32_t h = std::max<std::uint32_t>(step.descale_height.value_or(720), 64);
      chain.push_back("scale=-2:" + std::to_string(h));
    } else if (t == "upscaling") {
      // Without a scale this gives 2 * 0.35 + 1.2 = "1.90"; "4x" gives "2.60".
      float amount = upscale_factor(step.scale) * 0.35f + 1.2f;
      chain.push_back(unsharp(text::fixed_decimals(static_cast<double>(amount), 2)));
      chain.push_back("eq=contrast=1.08:saturation=1.05");
    } else if (t == "color_fix") {
      chain.push_back("eq=saturation=1.25:contrast=1.12:brightness=0.03");
    } else if (t == "sharpening") {
      // Maps 0..100 to 1.20..4.20; the default 50 gives "2.70".
      double s = clamp(step.sharpness.value_or(50), 0, 100);
      chain.push_back(unsharp(text::fixed_decimals(s / 100 * 3 + 1.2, 2)));
    } else if (t == "chroma_key") {
      chain.push_back("eq=saturation=1.3:brightness=0.02");
    } else if (t == "restoration") {
      chain.push_back("hqdn3d=1.2:1.0:2.0:1.5");
    } else if (t == "line_darken") {
      // Maps 0..1 to a contrast of 1.050..1.600; the default 0.3 gives "1.215".
      double l = clamp(step.line_darken_strength.value_or(0.3), 0, 1);
      chain.push_back("eq=contrast=" + text::fixed_decimals(l * 0.55 + 1.05, 3));
    } else if (t == "temporal_fix") {
      // Maps 0..1000 to a sigma of 0.80..3.20; the default 400 gives "1.76".
      double s = clamp(step.temporal_strength.value_or(400), 0, 1000);
      chain.push_back("gblur=sigma=" + text::fixed_decimals(s / 1000 * 2.4 + 0.8, 2));
    } else if (t == "warp_sharpen") {
      chain.push_back("unsharp=7:7:2.8:7:7:0.0");
    } else if (t == "interpolation") {
      chain.push_back("eq=contrast=1.10:saturation=1.08,unsharp=5:5:1.8:5:5:0.0");
    }
  }
  std::string out;
  for (std::size_t i = 0; i < chain.size(); ++i) out += (i ? "," : "") + chain[i];
  return out;
}

}  // namespace tavro::media

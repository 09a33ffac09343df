/*
 * Chooses what a studio preview shows and names the result for reuse. find_active_segment picks
 * the plan segment under a timeline time, and preview_window turns that time into a stretch of the
 * source. The key functions then write their inputs as text and hash it, so equal inputs give
 * equal keys. A changed separator, field order or number format changes the keys, even when the
 * settings stay the same.
 */
#include "commands/studio/preview_keys.h"

#include "commands/media/text_forms.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavro::studio {

// The arithmetic is unsigned 32-bit and wraps on overflow by definition. Bytes are read as
// unsigned char, so text outside ASCII hashes alike whether plain char is signed or not.
std::string preview_text_hash(std::string_view text) {
  std::uint32_t h = 0x811c9dc5u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0xb319ccb3u;
  }
  // Eight hex digits, padded with zeros, and the terminator.
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

namespace {

// Minimum and maximum that ignore a NaN operand.
double fmin_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
// With a plain std::max or std::min a NaN would win or lose by its position among the arguments.
// Two NaN operands still give NaN.
double fmax_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// Total order with NaN largest.
bool distance_less(double a, double b) {
  // NaN is not less than anything, itself included, which keeps the strict weak ordering that the
  // sort requires.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace

std::optional<types::StudioPlanSegment> find_active_segment(const std::vector<types::StudioPlanSegment>& segments,
                                                            double time) {
  std::vector<const types::StudioPlanSegment*> candidates;
  // Both ends count as inside, so at time 5 the segments 0 to 5 and 5 to 10 are both candidates.
  for (const auto& s : segments)
    if (s.timeline.start <= time && s.timeline.end >= time) candidates.push_back(&s);
  if (candidates.empty()) return std::nullopt;
  // The lowest track order wins, then the start nearest to the time: in the case above, on one
  // track, the distances are 5 and 0, so the later segment is taken. Full ties keep the order of
  // the plan because the sort is stable.
  std::stable_sort(candidates.begin(), candidates.end(), [time](const auto* a, const auto* b) {
    if (a->timeline.track_order != b->timeline.track_order) return a->timeline.track_order < b->timeline.track_order;
    return distance_less(std::fabs(time - a->timeline.start), std::fabs(time - b->timeline.start));
  });
  return *candidates.front();
}

// For a source of 10 to 20 placed at timeline 5, time 8 and a window of 2 give source time 13 and
// the stretch 12 to 14. At time 5 the stretch shifts to 10 to 12 and keeps its length; at time 15
// it is cut to 19 to 20, while length stays 2.
PreviewWindow preview_window(const types::StudioPlanSegment& s, double timeline_time, double window_seconds) {
  PreviewWindow w;
  const double ss = s.source.start_time, se = s.source.end_time;
  // A time before the segment counts as its start, and one past the source's end is held at that
  // end.
  w.source_time = fmin_nan(se, ss + fmax_nan(timeline_time - s.timeline.start, 0));
  w.length = fmax_nan(window_seconds, 0.1);
  w.start = fmax_nan(ss, w.source_time - 0.5 * w.length);
  // The source span counts as at least 0.001, so an empty or reversed source range still gives an
  // end after the start.
  w.end = fmin_nan(ss + fmax_nan(se - ss, 0.001), w.start + w.length);
  return w;
}

// The hashed text looks like "p1|a.mp4|12.000|14.000|2.000|true". Three decimals mean that times
// differing by less than that, such as 1.2341 and 1.2343, share a key. Effects enter as a yes or
// no; their settings belong to preview_effects_key.
std::string preview_cache_key(const std::string& project_id, const std::string& clip_path, double start, double end,
                              double length, bool apply_effects) {
  const std::string text = project_id + "|" + clip_path + "|" + media::fixed_decimals(start, 3) + "|" +
                           media::fixed_decimals(end, 3) + "|" + media::fixed_decimals(length, 3) + "|" +
                           (apply_effects ? "true" : "false");
  return preview_text_hash(text);
}

// Absent members are written as null and not left out, and the keys keep the order below, so equal
// steps give equal text.
std::string write_studio_pipeline_step(const types::StudioPipelineStep& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  auto text = [&](const char* k, const std::optional<std::string>& v) { j[k] = v ? nlohmann::ordered_json(*v) : nullptr; };
  auto num = [&](const char* k, const std::optional<double>& v) {
    // A number that is not finite is written like an absent one.
    j[k] = v && std::isfinite(*v) ? nlohmann::ordered_json(*v) : nullptr;
  };
  auto whole = [&](const char* k, const std::optional<std::uint32_t>& v) {
    j[k] = v ? nlohmann::ordered_json(*v) : nullptr;
  };
  auto flag = [&](const char* k, const std::optional<bool>& v) { j[k] = v ? nlohmann::ordered_json(*v) : nullptr; };
  j["type"] = s.type;
  text("engine", s.engine);
  text("model", s.model);
  text("backend", s.backend);
  text("scale", s.scale);
  whole("interpolationMultiplier", s.interpolation_multiplier);
  flag("sceneDetection", s.scene_detection);
  flag("mlSceneDetection", s.ml_scene_detection);
  text("sceneModel", s.scene_model);
  num("sharpness", s.sharpness);
  num("lineDarkenStrength", s.line_darken_strength);
  num("lineDarkenCap", s.line_darken_cap);
  num("lineDarkenThinning", s.line_darken_thinning);
  num("temporalStrength", s.temporal_strength);
  num("temporalRadius", s.temporal_radius);
  text("qtgmcPreset", s.qtgmc_preset);
  flag("qtgmcTff", s.qtgmc_tff);
  text("qtgmcOutputFps", s.qtgmc_output_fps);
  num("warpThresh", s.warp_thresh);
  num("warpBlurType", s.warp_blur_type);
  num("warpBlur", s.warp_blur);
  num("warpDepth", s.warp_depth);
  num("warpChroma", s.warp_chroma);
  text("hdrMethod", s.hdr_method);
  num("targetPeakNits", s.target_peak_nits);
  num("exposure", s.exposure);
  num("contrast", s.contrast);
  num("saturation", s.saturation);
  num("highlightCompression", s.highlight_compression);
  num("shadowLift", s.shadow_lift);
  num("midtoneGamma", s.midtone_gamma);
  num("warmth", s.warmth);
  flag("preserveSkin", s.preserve_skin);
  text("aiModel", s.ai_model);
  num("aiStrength", s.ai_strength);
  num("aiDetailBoost", s.ai_detail_boost);
  whole("descaleHeight", s.descale_height);
  text("descaleKernel", s.descale_kernel);
  num("descaleB", s.descale_b);
  num("descaleC", s.descale_c);
  whole("descaleTaps", s.descale_taps);
  text("customPluginId", s.custom_plugin_id);
  text("customPluginKind", s.custom_plugin_kind);
  if (s.custom_plugin_params) {
    nlohmann::ordered_json p = nlohmann::ordered_json::object();
    for (const auto& [k, v] : *s.custom_plugin_params) p[k] = nlohmann::ordered_json::parse(v.dump());
    j["customPluginParams"] = std::move(p);
  } else {
    j["customPluginParams"] = nullptr;
  }
  text("customRepoRoot", s.custom_repo_root);
  try {
    // Writing throws on text that is not valid UTF-8; the step then becomes empty text.
    return j.dump();
  } catch (const std::exception&) {
    return "";
  }
}

std::string preview_effects_key(const types::StudioPlanSegment& segment, std::uint32_t max_resolution,
                                bool apply_effects) {
  // Without effects the segment plays no part, so raw previews at one resolution share a key.
  if (!apply_effects) return preview_text_hash("raw|" + std::to_string(max_resolution));
  std::string text = "fx|" + std::to_string(max_resolution) + "|";
  // Effects are joined in list order, as in "fx|1080|clip:{...}|unknown:{...}", so reordering them
  // changes the key.
  for (std::size_t i = 0; i < segment.resolved_effects.size(); ++i) {
    const auto& e = segment.resolved_effects[i];
    text += (i ? "|" : "") + e.scope.value_or("unknown") + ":" + write_studio_pipeline_step(e.step);
  }
  return preview_text_hash(text);
}

// Built from the effects key alone, so previews with the same effects and resolution share a
// session key, whatever clip or time they show.
std::string preview_session_key(const std::string& effects_key) {
  return "studio-preview-" + preview_text_hash("worker-" + effects_key);
}

}  // namespace tavro::studio

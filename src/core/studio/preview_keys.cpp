/*
 * Works out which segment and which stretch of its source a preview needs, and reduces the inputs
 * to short text keys. find_active_segment feeds preview_window, whose bounds go into the cache
 * key, while the effect chain is written as JSON and hashed into the effects key, from which the
 * session key is made. The functions keep no state, so equal inputs give equal keys. Any change to
 * a separator, number format or field order changes the keys.
 */
#include "core/studio/preview_keys.h"

#include "base/text/text_forms.h"

#include "base/json/json_types.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavro::studio {

std::string preview_text_hash(std::string_view text) {
  std::uint32_t h = 0x811c9dc5u;
  // Bytes are read as unsigned char, since a signed char above 0x7f would be sign-extended and
  // flip the upper bits of h. The multiplication wraps modulo 2^32.
  for (unsigned char c : text) {
    h ^= c;
    h *= 0xb319ccb3u;
  }
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

namespace {

// Minimum and maximum that ignore a NaN operand.
double fmin_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double fmax_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// Total order with NaN largest.
bool distance_less(double a, double b) {
  // std::stable_sort needs a consistent order. With a plain < a NaN would seem equal to every
  // number, which breaks that.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace

std::optional<types::StudioPlanSegment> find_active_segment(const std::vector<types::StudioPlanSegment>& segments,
                                                            double time) {
  std::vector<const types::StudioPlanSegment*> candidates;
  // Inclusive ends let two segments cover a cut. For 0 to 5 and 5 to 10 on equal track order at
  // time 5, the start distances are 5 and 0, so the second one is shown.
  for (const auto& s : segments)
    if (s.timeline.start <= time && s.timeline.end >= time) candidates.push_back(&s);
  if (candidates.empty()) return std::nullopt;
  std::stable_sort(candidates.begin(), candidates.end(), [time](const auto* a, const auto* b) {
    if (a->timeline.track_order != b->timeline.track_order) return a->timeline.track_order < b->timeline.track_order;
    return distance_less(std::fabs(time - a->timeline.start), std::fabs(time - b->timeline.start));
  });
  return *candidates.front();
}

PreviewWindow preview_window(const types::StudioPlanSegment& s, double timeline_time, double window_seconds) {
  PreviewWindow w;
  const double ss = s.source.start_time, se = s.source.end_time;
  // With source 10 to 20, timeline start 0 and a window of 2, time 4 gives source time 14 and the
  // window 13 to 15. Time 0.2 gives 10 to 12, as the start is held at 10; time 9.8 gives 18.8 to
  // 20, cut at the source's end and not shifted back.
  w.source_time = fmin_nan(se, ss + fmax_nan(timeline_time - s.timeline.start, 0));
  w.length = fmax_nan(window_seconds, 0.1);
  w.start = fmax_nan(ss, w.source_time - 0.5 * w.length);
  w.end = fmin_nan(ss + fmax_nan(se - ss, 0.001), w.start + w.length);
  return w;
}

std::string preview_cache_key(const std::string& project_id, const std::string& clip_path, double start, double end,
                              double length, bool apply_effects) {
  // The effects themselves are not part of this key, only whether they apply. A clip must
  // therefore be looked up under a session key, which covers the chain.
  const std::string text = project_id + "|" + clip_path + "|" + text::fixed_decimals(start, 3) + "|" +
                           text::fixed_decimals(end, 3) + "|" + text::fixed_decimals(length, 3) + "|" +
                           (apply_effects ? "true" : "false");
  return preview_text_hash(text);
}

std::string write_studio_pipeline_step(const types::StudioPipelineStep& s) {
  // ordered_json writes keys in the order they are added, so moving one of the writes below
  // changes the hash of every chain that has effects.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // One writer per kind of field: absent values (and non-finite numbers) as null.
  auto write_text = [&](const char* k, const std::optional<std::string>& v) {
    j[k] = v ? nlohmann::ordered_json(*v) : nullptr;
  };
  auto write_number = [&](const char* k, const std::optional<double>& v) {
    j[k] = v && std::isfinite(*v) ? nlohmann::ordered_json(*v) : nullptr;
  };
  auto write_integer = [&](const char* k, const std::optional<std::uint32_t>& v) {
    j[k] = v ? nlohmann::ordered_json(*v) : nullptr;
  };
  auto write_boolean = [&](const char* k, const std::optional<bool>& v) {
    j[k] = v ? nlohmann::ordered_json(*v) : nullptr;
  };
  j["type"] = s.type;
  write_text("engine", s.engine);
  write_text("model", s.model);
  write_text("backend", s.backend);
  write_text("scale", s.scale);
  write_integer("interpolationMultiplier", s.interpolation_multiplier);
  write_boolean("sceneDetection", s.scene_detection);
  write_boolean("mlSceneDetection", s.ml_scene_detection);
  write_text("sceneModel", s.scene_model);
// Each entry of the included list becomes one call, and its kind picks the writer by name, so a
// kind other than text, number, integer or boolean needs a new lambda above.
#define TAVRO_EFFECT_STEP_FIELD(member, key, step_key, kind) write_##kind(key, s.member);
#include "types/effect_step_fields.inc"
#undef TAVRO_EFFECT_STEP_FIELD
  write_text("customPluginId", s.custom_plugin_id);
  write_text("customPluginKind", s.custom_plugin_kind);
  if (s.custom_plugin_params) {
    nlohmann::ordered_json p = nlohmann::ordered_json::object();
    // The value goes through text, so nested objects keep the key order in which dump() wrote
    // them.
    for (const auto& [k, v] : *s.custom_plugin_params) p[k] = nlohmann::ordered_json::parse(v.dump());
    j["customPluginParams"] = std::move(p);
  } else {
    j["customPluginParams"] = nullptr;
  }
  write_text("customRepoRoot", s.custom_repo_root);
  // dump() throws on a string that is not valid UTF-8; the catch keeps that from failing the
  // caller.
  try {
    return j.dump();
  } catch (const std::exception&) {
    return "";
  }
}

std::string preview_effects_key(const types::StudioPlanSegment& segment, std::uint32_t max_resolution,
                                bool apply_effects) {
  // Raw previews ignore the chain, so segments with different effects share this key at the same
  // resolution limit.
  if (!apply_effects) return preview_text_hash("raw|" + std::to_string(max_resolution));
  std::string text = "fx|" + std::to_string(max_resolution) + "|";
  for (std::size_t i = 0; i < segment.resolved_effects.size(); ++i) {
    const auto& e = segment.resolved_effects[i];
    text += (i ? "|" : "") + e.scope.value_or("unknown") + ":" + write_studio_pipeline_step(e.step);
  }
  return preview_text_hash(text);
}

// The key follows the effect chain and resolution limit, not the clip or time, so previews of
// different segments can share a session.
std::string preview_session_key(const std::string& effects_key) {
  return "studio-preview-" + preview_text_hash("worker-" + effects_key);
}

}  // namespace tavro::studio

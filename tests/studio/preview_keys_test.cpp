// Preview keys, the active segment and the preview window.
#include "core/studio/preview_keys.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavro;

namespace {

// Checks the preview helpers that turn a segment and a time into hashed keys, an active segment
// and a short source window. seg() builds segments whose source range starts at 0 and lasts as
// long as the timeline range.
types::StudioPlanSegment seg(const std::string& id, double start, double end, int order) {
  types::StudioPlanSegment s;
  s.id = id;
  s.timeline.start = start;
  s.timeline.end = end;
  s.timeline.track_order = order;
  s.source.start_time = 0;
  s.source.end_time = end - start;
  return s;
}

}  // namespace

TEST(PreviewKeys, HashAndCacheKey) {
  EXPECT_EQ(studio::preview_text_hash(""), "811c9dc5");
  EXPECT_EQ(studio::preview_text_hash("abc"), "6411ee6b");
  // The key is the hash of the fields joined by bars, with times written to three decimals, so
  // 4.95 becomes 4.950.
  EXPECT_EQ(studio::preview_cache_key("p1", "C:\\v\\a.mp4", 4.95, 5.05, 0.1, true),
            studio::preview_text_hash("p1|C:\\v\\a.mp4|4.950|5.050|0.100|true"));
  // Windows that differ only past the third decimal share the key.
  EXPECT_EQ(studio::preview_cache_key("p", "c", 1.0001, 1.1, 0.1, false),
            studio::preview_cache_key("p", "c", 1.0, 1.1, 0.1, false));
}

TEST(PreviewKeys, EffectsAndSessionKeysFollowTheChainNotTheWindow) {
  types::StudioPlanSegment s = seg("a", 0, 5, 0);
  EXPECT_EQ(studio::preview_effects_key(s, 720, true), studio::preview_text_hash("fx|720|"));
  // With the flag off the prefix is "raw" and no chain part follows.
  EXPECT_EQ(studio::preview_effects_key(s, 720, false), studio::preview_text_hash("raw|720"));
  types::StudioEffectNode n;
  n.step.type = "sharpening";
  n.step.sharpness = 1.0;
  s.resolved_effects.push_back(n);
  const std::string step_json = studio::write_studio_pipeline_step(n.step);
  // The step's text goes into the hash, so field order, an explicit null and 1.0 rather than 1 all
  // matter: another spelling gives another key.
  EXPECT_EQ(step_json.rfind("{\"type\":\"sharpening\",\"engine\":null,", 0), 0u) << step_json;
  EXPECT_NE(step_json.find("\"sharpness\":1.0,"), std::string::npos);
  // Adding or dropping a written field changes this count, and with it the keys of chains that
  // contain a step.
  EXPECT_EQ(nlohmann::json::parse(step_json).size(), 45u);
  const std::string fx = studio::preview_effects_key(s, 0, true);
  EXPECT_EQ(fx, studio::preview_text_hash("fx|0|unknown:" + step_json));
  EXPECT_EQ(studio::preview_session_key(fx), "studio-preview-" + studio::preview_text_hash("worker-" + fx));
}

TEST(PreviewKeys, ActiveSegmentPrefersLowerTrackThenNearerStart) {
  // At 5, "far" and "near" both cover the time on track 1, and start 4 is nearer than 0. At 8,
  // "top" wins through its lower track order. Ends are inclusive, so 12 still finds "top".
  std::vector<types::StudioPlanSegment> segs{seg("far", 0, 10, 1), seg("near", 4, 10, 1), seg("top", 8, 12, 0)};
  EXPECT_EQ(studio::find_active_segment(segs, 5)->id, "near");
  EXPECT_EQ(studio::find_active_segment(segs, 8)->id, "top");
  EXPECT_EQ(studio::find_active_segment(segs, 0)->id, "far");
  EXPECT_EQ(studio::find_active_segment(segs, 12)->id, "top");
  EXPECT_FALSE(studio::find_active_segment(segs, 12.5));
  EXPECT_FALSE(studio::find_active_segment(segs, std::nan("")));
  std::vector<types::StudioPlanSegment> tie{seg("first", 0, 4, 0), seg("second", 0, 4, 0)};
  EXPECT_EQ(studio::find_active_segment(tie, 2)->id, "first");
}

TEST(PreviewKeys, WindowIsHeldInsideTheSourceRange) {
  types::StudioPlanSegment s = seg("a", 10, 16, 0);
  s.source.start_time = 2;
  s.source.end_time = 8;
  struct Case {
    double t, window, source, start, end;
  };
  // Timeline 10 to 16 maps to source 2 to 8, so 13 becomes 5 and a 0.1 window spans 4.95 to 5.05.
  // Near the start, 2.02 would give 1.97 to 2.07, but the window becomes 2.0 to 2.1 and keeps its
  // length. At the end it is cut to 7.95 to 8.0. A window of 0 or NaN acts as 0.1.
  for (const Case& c : {Case{13, 0.1, 5, 4.95, 5.05}, Case{10.02, 0.1, 2.02, 2.0, 2.1}, Case{16, 0.1, 8, 7.95, 8.0},
                        Case{13, 0, 5, 4.95, 5.05}, Case{13, std::nan(""), 5, 4.95, 5.05}, Case{13, 1, 5, 4.5, 5.5}}) {
    auto w = studio::preview_window(s, c.t, c.window);
    EXPECT_NEAR(w.source_time, c.source, 1e-9) << c.t;
    EXPECT_NEAR(w.start, c.start, 1e-9) << c.t;
    EXPECT_NEAR(w.end, c.end, 1e-9) << c.t;
  }
}

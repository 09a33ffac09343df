// The plan checks: reasons in rule order with their exact texts, the scale number, overlap warnings.
#include "core/studio/plan_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>
#include <fstream>

namespace studio = tavro::studio;
using json = nlohmann::json;

namespace {

namespace fs = std::filesystem;

// Feeds JSON plans to the studio plan checks and compares the complete list of reasons or
// warnings, so order and wording both count. The fixture makes a real clip file and a folder on
// disk, because the checks look at the clip path. segment() builds a sound segment and plan()
// wraps segments into a sound plan; the tests then spoil chosen fields. check_studio_plan gives
// the bare reasons, while validate_studio_plan adds the valid flag and the warnings.
class PlanChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("plan_checks_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "folder");
    // One byte is enough: the "sound" case passes with this file, so the checks do not demand
    // playable content.
    std::ofstream(clip()) << "x";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string clip() const { return (dir_ / "clip.mp4").string(); }
  // The source range is fixed at 0 to 10, so a timeline range longer than 10 seconds breaks the
  // duration rule whatever its start.
  json segment(const std::string& id, const std::string& track, double start, double end) const {
    return {{"id", id},
            {"source", {{"clipPath", clip()}, {"originalIndex", 0}, {"startTime", 0}, {"endTime", 10}}},
            {"timeline", {{"start", start}, {"end", end}, {"trackId", track}, {"trackOrder", 0}}},
            {"resolvedEffects", json::array()}};
  }
  // A vector, not a json: a braced list of one json value is a copy of it with one compiler and a
  // one-element array with another.
  json plan(std::vector<json> segments) const {
    return {{"version", 1}, {"projectId", "p1"}, {"segments", json(std::move(segments))}};
  }
  fs::path dir_;
};

}  // namespace

TEST_F(PlanChecks, AUnreadablePlanGivesOneReasonAndNoWarnings) {
  for (const json& value : {json(nullptr), json(3), json::array()}) {
    auto r = studio::validate_studio_plan(value);
    EXPECT_FALSE(r.valid);
    ASSERT_EQ(r.reasons.size(), 1u);
    // rfind with position 0 is a prefix test; the detail after the colon is left open.
    EXPECT_EQ(r.reasons[0].rfind("Failed to parse studio plan: ", 0), 0u) << r.reasons[0];
    EXPECT_TRUE(r.warnings.empty());
  }
}

TEST_F(PlanChecks, PlanLevelReasonsComeInRuleOrder) {
  // Three faults at once show that checking goes on after the first. The segments reason comes
  // before the projectId one, and a projectId of blanks counts as empty.
  json p = {{"version", 2}, {"projectId", "   "}, {"segments", json::array()}};
  EXPECT_EQ(studio::check_studio_plan(p),
            (std::vector<std::string>{"Unsupported studio plan version '2', expected '1'", "Studio plan has no segments",
                                      "Studio plan has empty projectId"}));
}

TEST_F(PlanChecks, SegmentReasons) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    std::vector<std::string> reasons;
  };
  const std::string missing = (dir_ / "gone.mp4").string();
  const std::string folder = (dir_ / "folder").string();
  // The duration rule allows a small excess: 10.001 against a 10 second source passes and 10.002
  // does not. A timeline of -1 to 5 lasts 6 seconds, so only its range is wrong. A source of 5 to
  // 2 has no positive length, so even a 1 second timeline exceeds it and two reasons appear.
  const std::vector<Case> cases{
      {"sound", [](json&) {}, {}},
      {"blank id and track", [](json& s) { s["id"] = " "; s["timeline"]["trackId"] = ""; },
       {"Segment 0 has empty id", "Segment 0 has empty timeline.trackId"}},
      {"missing clip", [&](json& s) { s["source"]["clipPath"] = missing; },
       {"Segment 0 source clip does not exist: " + missing}},
      {"folder clip", [&](json& s) { s["source"]["clipPath"] = folder; },
       {"Segment 0 source clip is not a file: " + folder}},
      {"exceeds by 0.001", [](json& s) { s["timeline"]["end"] = 10.001; }, {}},
      {"exceeds by 0.002", [](json& s) { s["timeline"]["end"] = 10.002; },
       {"Segment 0 timeline duration exceeds source duration"}},
      {"negative start", [](json& s) { s["timeline"]["start"] = -1; s["timeline"]["end"] = 5; },
       {"Segment 0 has invalid timeline range"}},
      {"reversed source", [](json& s) { s["source"]["startTime"] = 5; s["source"]["endTime"] = 2; s["timeline"]["end"] = 1; },
       {"Segment 0 has invalid source time range", "Segment 0 timeline duration exceeds source duration"}},
  };
  for (const auto& c : cases) {
    // A fresh segment for each case keeps one case's change from leaking into the next.
    json s = segment("a", "t1", 0, 10);
    c.change(s);
    EXPECT_EQ(studio::check_studio_plan(plan({s})), c.reasons) << c.name;
  }
}

TEST_F(PlanChecks, EffectReasonsNumberEffectsInExecutionOrder) {
  json s = segment("a", "t1", 0, 5);
  // The effects stand in the list with orders 5, 1 and 7, and the reasons number them after
  // sorting: "early" is 0, "late" is 1 and the one with the empty id is 2. The two bad scales
  // differ: "2X" cannot be parsed, while "0x" parses to 0 and fails the later "must be > 0" rule.
  s["resolvedEffects"] = {
      {{"id", "late"}, {"order", 5}, {"step", {{"type", "Upscaling"}}}},
      {{"id", "early"}, {"order", 1}, {"step", {{"type", "sharpening"}, {"interpolationMultiplier", 1}, {"scale", "2X"}}}},
      {{"id", ""}, {"order", 7}, {"step", {{"type", "   "}, {"descaleHeight", 0}, {"scale", "0x"}}}},
  };
  EXPECT_EQ(studio::check_studio_plan(plan({s})),
            (std::vector<std::string>{"Segment 0 effect 0 interpolation_multiplier must be >= 2",
                                      "Segment 0 effect 0 scale must be a parseable positive integer",
                                      "Segment 0 effect 1 has unsupported step.type 'Upscaling'",
                                      "Segment 0 effect 2 has empty id", "Segment 0 effect 2 has empty step.type",
                                      "Segment 0 effect 2 scale must be > 0",
                                      "Segment 0 effect 2 descale_height must be > 0"}));
}

TEST_F(PlanChecks, ScaleNumbers) {
  // Blanks around the number, a leading plus and more than one trailing lower-case x are all
  // accepted.
  for (const char* ok : {"2x", " 4 ", "+3", "3xx"}) EXPECT_TRUE(studio::parse_scale_number(ok).has_value()) << ok;
  // Zero is a successful parse, which lets the plan check give it a reason of its own.
  EXPECT_EQ(studio::parse_scale_number("0x"), 0u);
  // 4294967296 is one more than a 32-bit unsigned number can hold; it must be refused, not wrapped
  // round to 0.
  for (const char* bad : {"x", "-2", "2X", "2.0", "4294967296", "+", ""})
    EXPECT_FALSE(studio::parse_scale_number(bad).has_value()) << bad;
}

TEST_F(PlanChecks, OverlapWarningsAcrossTracksOnly) {
  const std::string tail = "). Studio export is concat-only until compositor support exists.";
  // One segment ends at 5 and the other starts at 5: touching is not overlapping.
  EXPECT_TRUE(studio::validate_studio_plan(plan({segment("a", "t1", 0, 5), segment("b", "t2", 5, 8)})).warnings.empty());
  // These two share 4 to 5 but sit on the same track, so no warning is given.
  EXPECT_TRUE(studio::validate_studio_plan(plan({segment("a", "t1", 0, 5), segment("b", "t1", 4, 8)})).warnings.empty());
  // All three pairs overlap: a and b over 4 to 5, a and c over 1 to 5, b and c over 4 to 6. The
  // warnings follow plan order, not start time, since c starts before b.
  auto r = studio::validate_studio_plan(
      plan({segment("a", "t1", 0, 5), segment("b", "t2", 4, 8), segment("c", "t3", 1, 6)}));
  // Overlaps only warn; the plan stays valid.
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Segments 'a' and 'b' overlap across tracks ('t1' vs 't2'" + tail,
                                                  "Segments 'a' and 'c' overlap across tracks ('t1' vs 't3'" + tail,
                                                  "Segments 'b' and 'c' overlap across tracks ('t2' vs 't3'" + tail}));
}

/*
 * Turns a plan's JSON into a list of readable faults. check_studio_plan parses the plan, then goes
 * from plan to segment to effect, and the helpers append to one shared vector, so a fault does not
 * hide the later ones. Only a failed parse ends the check at once, with a single reason. Overlaps
 * between tracks are worked out separately and become warnings, which leave the plan valid.
 */
#include "core/studio/plan_checks.h"

#include "base/text/utf8.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace tavro::studio {

namespace {

// Matching is by exact bytes, so "QTGMC" is refused. The array size has to follow the list: too
// many names do not compile, too few leave empty entries behind.
constexpr std::array<std::string_view, 14> kSupportedStepTypes{
    "qtgmc",       "custom",      "descale",      "upscaling",    "color_fix",    "sharpening",   "chroma_key",
    "restoration", "line_darken", "hdr_convert",  "temporal_fix", "scene_detect", "warp_sharpen", "interpolation"};

bool blank(std::string_view text) { return text::trim_unicode_space(text).empty(); }

// The index counts from zero, so the first segment in the plan is reported as "Segment 0".
std::string segment_text(std::size_t i) { return "Segment " + std::to_string(i); }

void check_source_clip(const std::string& path, const std::string& seg, const ClipAccess& access,
                       std::vector<std::string>& reasons) {
  if (blank(path)) {
    reasons.push_back(seg + " missing source.clipPath");
    return;
  }
  // The access check comes before any look at the disk, so a refusal's text cannot depend on
  // whether the file is there.
  if (access) {
    if (auto refusal = access(path)) {
      reasons.push_back(seg + " source clip: " + *refusal);
      return;
    }
  }
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes the file type test below,
  // while a folder is reported.
  if (::stat(path.c_str(), &st) != 0) {
    reasons.push_back(seg + " source clip does not exist: " + path);
    return;
  }
  if (!S_ISREG(st.st_mode)) reasons.push_back(seg + " source clip is not a file: " + path);
}

void check_effect(const types::StudioEffectNode& node, const std::string& prefix, std::vector<std::string>& reasons) {
  if (blank(node.id)) reasons.push_back(prefix + " has empty id");
  const auto& step = node.step;
  // The else keeps a blank type to one reason; without it the same step would also be called
  // unsupported.
  if (blank(step.type)) reasons.push_back(prefix + " has empty step.type");
  else if (!is_supported_studio_step_type(step.type))
    reasons.push_back(prefix + " has unsupported step.type '" + step.type + "'");
  if (step.interpolation_multiplier && *step.interpolation_multiplier < 2)
    reasons.push_back(prefix + " interpolation_multiplier must be >= 2");
  if (step.scale) {
    // Zero parses, so "0x" gets the "> 0" text, while "1.5x" gives no number and gets the
    // "parseable" text.
    const auto n = parse_scale_number(*step.scale);
    if (!n) reasons.push_back(prefix + " scale must be a parseable positive integer");
    else if (*n == 0) reasons.push_back(prefix + " scale must be > 0");
  }
  if (step.descale_height && *step.descale_height == 0) reasons.push_back(prefix + " descale_height must be > 0");
}

void check_segment(const types::StudioPlanSegment& s, std::size_t i, const ClipAccess& access,
                   std::vector<std::string>& reasons) {
  const std::string seg = segment_text(i);
  if (blank(s.id)) reasons.push_back(seg + " has empty id");
  if (blank(s.timeline.track_id)) reasons.push_back(seg + " has empty timeline.trackId");
  check_source_clip(s.source.clip_path, seg, access, reasons);

  const double ss = s.source.start_time, se = s.source.end_time;
  // Finiteness is tested first so that a NaN or infinite bound gets its own text and is not also
  // reported as an invalid range.
  if (!std::isfinite(ss) || !std::isfinite(se)) reasons.push_back(seg + " source time range is not finite");
  else if (!(ss >= 0 && ss < se)) reasons.push_back(seg + " has invalid source time range");

  const double ts = s.timeline.start, te = s.timeline.end;
  if (!std::isfinite(ts) || !std::isfinite(te)) {
    reasons.push_back(seg + " timeline range is not finite");
  } else {
    if (!(ts >= 0 && ts < te)) reasons.push_back(seg + " has invalid timeline range");
    // An infinite or NaN source bound makes source_len non-finite, and the comparison is skipped
    // because that range is already reported. The 0.001 absorbs rounding: with source 0 to 2, a
    // timeline of 5 to 7.0005 passes and 5 to 7.002 is reported.
    const double source_len = se - ss, timeline_len = te - ts;
    if (std::isfinite(source_len) && std::isfinite(timeline_len) && timeline_len > source_len + 0.001)
      reasons.push_back(seg + " timeline duration exceeds source duration");
  }
  for (std::size_t j = 0; j < s.resolved_effects.size(); ++j)
    check_effect(s.resolved_effects[j], seg + " effect " + std::to_string(j), reasons);
}

}  // namespace

bool is_supported_studio_step_type(std::string_view type) {
  for (auto t : kSupportedStepTypes)
    if (t == type) return true;
  return false;
}

std::optional<std::uint32_t> parse_scale_number(std::string_view text) {
  std::string_view t = text::trim_unicode_space(text);
  while (!t.empty() && t.back() == 'x') t.remove_suffix(1);
  // The second trim serves texts such as "2 x", where removing the "x" leaves a trailing space.
  // "2xx" also gives 2, but "2X" and "x" give nothing.
  t = text::trim_unicode_space(t);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text is. "4294967295" is accepted, "4294967296" is
    // refused at its last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

types::StudioPlan parse_studio_plan(const types::Json& plan) {
  types::StudioPlan parsed;
  try {
    parsed = types::read_studio_plan(plan);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Failed to parse studio plan: ") + e.what());
  }
  // Because the chains are ordered here, the effect numbers in the reasons count in execution
  // order, not in the order of the JSON.
  types::order_effect_chains(parsed);
  return parsed;
}

std::vector<std::string> check_studio_plan(const types::Json& plan, const ClipAccess& access) {
  types::StudioPlan parsed;
  try {
    parsed = parse_studio_plan(plan);
  } catch (const std::exception& e) {
    return {e.what()};
  }
  std::vector<std::string> reasons;
  if (parsed.version != kSupportedStudioPlanVersion)
    reasons.push_back("Unsupported studio plan version '" + std::to_string(parsed.version) + "', expected '" +
                      std::to_string(kSupportedStudioPlanVersion) + "'");
  if (parsed.segments.empty()) reasons.push_back("Studio plan has no segments");
  if (blank(parsed.project_id)) reasons.push_back("Studio plan has empty projectId");
  for (std::size_t i = 0; i < parsed.segments.size(); ++i) check_segment(parsed.segments[i], i, access, reasons);
  return reasons;
}

std::vector<std::string> studio_plan_overlap_warnings(const types::StudioPlan& plan) {
  std::vector<std::string> out;
  const auto& segs = plan.segments;
  // Starting b after a visits each pair once and never compares a segment with itself.
  for (std::size_t a = 0; a < segs.size(); ++a)
    for (std::size_t b = a + 1; b < segs.size(); ++b) {
      const auto& x = segs[a];
      const auto& y = segs[b];
      if (x.timeline.track_id == y.timeline.track_id) continue;
      // Both tests are strict, so 0 to 5 and 5 to 8 only touch and give no warning. A NaN bound
      // makes a test false and the pair is skipped.
      if (!(y.timeline.end > x.timeline.start && x.timeline.end > y.timeline.start)) continue;
      out.push_back("Segments '" + x.id + "' and '" + y.id + "' overlap across tracks ('" + x.timeline.track_id +
                    "' vs '" + y.timeline.track_id +
                    "'). Studio export is concat-only until compositor support exists.");
    }
  return out;
}

types::StudioPlanValidationResult validate_studio_plan(const types::Json& plan, const ClipAccess& access) {
  types::StudioPlanValidationResult result;
  result.reasons = check_studio_plan(plan, access);
  // The plan is parsed a second time here. A failure can be swallowed because check_studio_plan
  // has already put it into the reasons; the warnings then stay empty.
  try {
    result.warnings = studio_plan_overlap_warnings(parse_studio_plan(plan));
  } catch (const std::exception&) {
  }
  result.valid = result.reasons.empty();
  return result;
}

std::string invalid_plan_text(const std::vector<std::string>& reasons) {
  std::string text = "Invalid studio plan: ";
  // The separator goes before every reason but the first: "a" and "b" give "Invalid studio plan:
  // a; b".
  for (std::size_t i = 0; i < reasons.size(); ++i) text += (i ? "; " : "") + reasons[i];
  return text;
}

}  // namespace tavro::studio

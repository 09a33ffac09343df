// Reading a studio plan from the page's JSON value and checking it before anything is rendered:
// every fault is collected as one readable reason, and segments that overlap on different tracks
// are reported as warnings (an export only joins segments one after another).
#pragma once

#include "types/studio_plan.h"
#include "types/studio_results.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::studio {

inline constexpr std::uint32_t kSupportedStudioPlanVersion = 1;

// The step types a plan may use, compared exactly.
bool is_supported_studio_step_type(std::string_view type);

// Reads the plan and puts each segment's effects in execution order (ascending `order`, stable).
// Throws std::runtime_error("Failed to parse studio plan: " + the reader's message).
types::StudioPlan parse_studio_plan(const types::Json& plan);

// Whether the caller may read a source clip: nothing when it may, else the refusal's text. A clip
// refused so is named with that text alone, whether or not the file exists.
using ClipAccess = std::function<std::optional<std::string>(const std::string& clip_path)>;

// Every reason why the plan cannot be rendered, in rule order; empty for a sound plan. Without
// `access` every clip is looked up.
std::vector<std::string> check_studio_plan(const types::Json& plan, const ClipAccess& access = {});

// One text per pair of segments on different tracks whose timeline ranges overlap (strictly).
std::vector<std::string> studio_plan_overlap_warnings(const types::StudioPlan& plan);

// The scale text's number: trimmed, trailing lower-case "x" removed, trimmed again, then an
// unsigned 32-bit decimal with an optional leading "+". Nothing when it cannot be read.
std::optional<std::uint32_t> parse_scale_number(std::string_view text);

// The answer of validate_studio_plan.
types::StudioPlanValidationResult validate_studio_plan(const types::Json& plan, const ClipAccess& access = {});

// What both commands that render a plan do first: the checks ("Invalid studio plan: " + reasons
// joined with "; " on failure), the parse, and each overlap warning sent through `warn` as
// "[studio][warning] " + warning. Throws std::runtime_error with the failure text.
template <typename Warn>
types::StudioPlan checked_studio_plan(const types::Json& plan, Warn&& warn);

std::string invalid_plan_text(const std::vector<std::string>& reasons);

template <typename Warn>
types::StudioPlan checked_studio_plan(const types::Json& plan, Warn&& warn) {
  const std::vector<std::string> reasons = check_studio_plan(plan);
  if (!reasons.empty()) throw std::runtime_error(invalid_plan_text(reasons));
  types::StudioPlan parsed = parse_studio_plan(plan);
  for (const auto& w : studio_plan_overlap_warnings(parsed)) warn("[studio][warning] " + w);
  return parsed;
}

}  // namespace tavro::studio

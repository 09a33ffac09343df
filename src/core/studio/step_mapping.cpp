/*
 * Translates a plan's loosely typed step, in which most settings are optional, into the fixed
 * fields of a pipeline job. studio_step_job leads: it looks up the job kind, builds the engine
 * label and model, and attaches a JSON payload for the kinds that take effect settings.
 * Interpolation defaults are filled by a separate call, which has to come before the job is built
 * if the job is to carry them. resolve_trt_engine_fallback works on a finished job, since it reads
 * the backend from the label and lets the adapter resolve its script from the job.
 */
#include "core/studio/step_mapping.h"

#include "base/text/utf8.h"
#include "core/jobs/engine_label.h"
#include "core/studio/plan_checks.h"
#include "core/engine/engine_ids.h"
#include "core/models/text_case.h"

#include <array>
#include <map>
#include <stdexcept>

namespace tavro::studio {

using engine::JobKind;
using PlainJson = nlohmann::json;

namespace {

// The three kinds listed here are described fully by engine, model and scale. Every other kind,
// including one added later, gets a payload.
bool has_effect_payload(JobKind kind) {
  return kind != JobKind::Upscaling && kind != JobKind::Interpolation && kind != JobKind::Restoration;
}

std::string lower(const std::string& s) { return text::ascii_lower(s); }

}  // namespace

// Fills only what the step leaves open. The engine comes first, because the model default is
// derived from it.
void fill_interpolation_step_defaults(types::StudioPipelineStep& step) {
  if (step.type != "interpolation") return;
  if (!step.engine) step.engine = "rife";
  if (!step.model) {
    // Matched as a part of the lower-cased name, so an engine such as "CAIN-trt" still gets
    // "rvp-v2". A name from none of the three families gets the RIFE model.
    const std::string e = lower(*step.engine);
    if (e.find("cain") != std::string::npos) step.model = "rvp-v2";
    else if (e.find("gmf") != std::string::npos) step.model = "gmfss";
    else if (e.find("vfimamba") != std::string::npos) step.model = "vfimamba";
    else step.model = "rife_v4.6";
  }
  if (!step.interpolation_multiplier) step.interpolation_multiplier = 2;
}

// The match is exact and case-sensitive. "hdr_convert" shares its kind with "sharpening", so the
// kind alone does not tell these two apart.
JobKind studio_step_job_kind(const std::string& type) {
  static const std::map<std::string, JobKind> kinds{
      {"upscaling", JobKind::Upscaling},     {"interpolation", JobKind::Interpolation},
      {"restoration", JobKind::Restoration}, {"color_fix", JobKind::ColorCorrection},
      {"chroma_key", JobKind::ChromaKey},    {"sharpening", JobKind::Sharpening},
      {"hdr_convert", JobKind::Sharpening},  {"line_darken", JobKind::LineDarken},
      {"temporal_fix", JobKind::TemporalFix}, {"qtgmc", JobKind::QTGMC},
      {"scene_detect", JobKind::SceneDetect}, {"warp_sharpen", JobKind::WarpSharpen},
      {"descale", JobKind::Descale},         {"custom", JobKind::Custom},
  };
  auto it = kinds.find(type);
  if (it == kinds.end()) throw std::runtime_error("Unsupported studio step type '" + type + "'");
  return it->second;
}

// Spaces are trimmed before and after the "x" is removed, so " 4 x " is read as 4. A lone "x"
// leaves nothing and is refused, and so is 0.
std::uint32_t studio_step_scale(const types::StudioPipelineStep& step) {
  const std::string given = step.scale.value_or("2x");
  // `t` is a view into `given`, which therefore has to stay alive until the number is parsed.
  std::string_view t = text::trim_unicode_space(given);
  while (!t.empty() && t.back() == 'x') t.remove_suffix(1);
  t = text::trim_unicode_space(t);
  if (t.empty()) throw std::runtime_error("scale must be a parseable positive integer");
  const auto n = parse_scale_number(t);
  if (!n) throw std::runtime_error("scale must be a parseable positive integer, got '" + given + "'");
  if (*n == 0) throw std::runtime_error("scale must be > 0");
  return *n;
}

PlainJson studio_step_effect_params(const types::StudioPipelineStep& s) {
  PlainJson p = PlainJson::object();
  if (s.custom_plugin_params)
    for (const auto& [key, value] : *s.custom_plugin_params) p[key] = value;
  // Each effect setting under its payload key; a later field wins over an earlier one of the same key.
#define TAVRO_EFFECT_STEP_FIELD(member, key, step_key, kind) \
  if (s.member) p[step_key] = *s.member;
#include "types/effect_step_fields.inc"
#undef TAVRO_EFFECT_STEP_FIELD
  return p;
}

std::string studio_step_effect_payload(const types::StudioPipelineStep& step) {
  PlainJson doc = PlainJson::object();
  doc["params"] = studio_step_effect_params(step);
  // Both optional keys are always written, with null when the step has no value, so the payload
  // keeps the same shape.
  doc["plugin_kind"] = step.custom_plugin_kind ? PlainJson(*step.custom_plugin_kind) : PlainJson(nullptr);
  doc["repo_root_override"] = step.custom_repo_root ? PlainJson(*step.custom_repo_root) : PlainJson(nullptr);
  return doc.dump();
}

// The step type is checked before anything is written, but the scale is read later. A bad scale
// thus throws with the engine, model and payload already set, and the job should be dropped then.
void studio_step_job(const types::StudioPipelineStep& step, const StepRunSettings& settings, engine::PipelineJob& job) {
  const JobKind kind = studio_step_job_kind(step.type);
  const std::string engine_or_type = step.engine ? *step.engine : step.type;
  job.engine = jobs::label_with_detail(engine_or_type, step.backend);
  // A custom step names its plug-in through `model`; a plan that gives only the plug-in id still
  // runs that plug-in.
  if (step.model) job.model = *step.model;
  else if (step.type == "custom" && step.custom_plugin_id) job.model = *step.custom_plugin_id;
  else job.model = engine_or_type;
  job.scene_model = step.scene_model.value_or("");
  // Assigned in both cases, so a payload already in the job does not survive for a kind that takes
  // none.
  job.custom_payload = has_effect_payload(kind) ? std::optional<std::string>(studio_step_effect_payload(step)) : std::nullopt;
  job.strength = step.temporal_strength ? std::optional<float>(static_cast<float>(*step.temporal_strength)) : std::nullopt;
  // For interpolation this field carries the frame multiplier, and the step's own scale is not
  // even parsed. Other types parse it, so a malformed scale fails a colour step too, and a missing
  // one gives 2.
  job.scale = step.type == "interpolation" ? step.interpolation_multiplier.value_or(2) : studio_step_scale(step);
  job.max_resolution = settings.max_resolution;
  job.fp16 = settings.fp16;
  job.scene_detection = step.scene_detection.value_or(true);
  job.ml_scene_detection = step.ml_scene_detection.value_or(false);
  // Dedup, tiles and the other engine switches keep the new job's defaults.
}

void resolve_trt_engine_fallback(const engine::EngineHost& host, const engine::EngineScript& adapter,
                                 engine::PipelineJob& job, const std::function<void(const std::string&)>& log) {
  auto gpu = [&host] { return host.has_nvidia_gpu(); };
  const std::string backend = engine::normalize_backend_id(job.engine, gpu);
  // Other backends leave the job as it is, before any script is resolved.
  if (backend != "trt" && backend != "trt-rtx") return;
  engine::ResolvedEngineScript resolved;
  try {
    resolved = adapter.resolve_script(host, job);
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
  const auto& engine_path = resolved.engine_path;
  // Without an engine path there is no file to look for, so the job keeps its backend.
  if (engine_path.empty()) return;
  std::error_code ec;
  const std::filesystem::file_status engine_status = std::filesystem::status(engine_path, ec);
  // A status that cannot be read counts as missing, just like a file that is not there.
  if (!ec && std::filesystem::exists(engine_status)) return;
  static const std::array<const char*, 4> with_gpu{"ort-cuda", "dml", "ncnn", "cpu"};
  static const std::array<const char*, 3> without{"dml", "ncnn", "cpu"};
  std::vector<std::string> candidates;
  if (host.has_nvidia_gpu()) candidates.assign(with_gpu.begin(), with_gpu.end());
  else candidates.assign(without.begin(), without.end());
  std::string fallback;
  // The backend here is "trt" or "trt-rtx", and neither list holds one of them, so the first entry
  // is taken: "ort-cuda" with an NVIDIA GPU, "dml" without.
  for (const auto& c : candidates)
    if (text::ascii_lower(c) != text::ascii_lower(backend)) {
      fallback = c;
      break;
    }
  if (fallback.empty()) return;
  // Copied before the label is replaced, because the log line names the old one.
  const std::string old_label = job.engine;
  job.engine = jobs::label_with_detail(engine::split_backend_suffix(old_label), fallback);
  if (log)
    log("[studio] TRT engine not prebuilt at '" + engine_path.string() + "' for '" + old_label + "'; falling back to '" +
        fallback + "'");
}

}  // namespace tavro::studio

/*
 * Turns an effect request into one pipeline job. run_effect_job hands run_job two callbacks: the
 * first supplies the input, converted if it is a GIF, and the second builds the job from it. While
 * building, the plug-in check runs before the parameter document is packed, because the document
 * copies the repo policy from the checked plug-in's manifest. A custom request that is refused
 * throws there and yields no job.
 */
#include "core/jobs/effect_job.h"
#include "base/text/ascii.h"

#include "core/jobs/engine_label.h"
#include "core/jobs/filter_job_settings.h"
#include "core/jobs/job_error.h"
#include "core/jobs/job_skeleton.h"
#include "core/jobs/job_steps.h"
#include "core/models/text_case.h"

#include <map>

namespace tavro::jobs {

using engine::JobKind;
using PlainJson = nlohmann::json;

JobKind effect_job_kind(const std::string& effect_type) {
  static const std::map<std::string, JobKind> kinds{
      {"color_fix", JobKind::ColorCorrection}, {"chroma_key", JobKind::ChromaKey},
      {"sharpening", JobKind::Sharpening},     {"line_darken", JobKind::LineDarken},
      {"temporal_fix", JobKind::TemporalFix},  {"qtgmc", JobKind::QTGMC},
      {"scene_detect", JobKind::SceneDetect},  {"warp_sharpen", JobKind::WarpSharpen},
      {"descale", JobKind::Descale},           {"custom", JobKind::Custom},
  };
  auto it = kinds.find(effect_type);
  return it == kinds.end() ? JobKind::Restoration : it->second;
}

std::optional<InstalledPlugin> check_custom_plugin(const JobEnvironment& env, const types::EffectRequest& r) {
  if (r.effect_type != "custom") return std::nullopt;
  // run_effect_job relies on this refusal: it later dereferences custom_plugin_id for "custom"
  // without testing it again.
  if (!r.custom_plugin_id) throw JobError("custom_plugin_id is required when effect_type is 'custom'");
  const std::string& id = *r.custom_plugin_id;
  if (!env.plugins) throw JobError(kNoPluginCatalogText);
  InstalledPlugin plugin = env.plugins->find_installed_plugin(id);

  // The same check as the validate_plugin_parameters command: looked up again, then every
  // declared parameter in manifest order.
  const InstalledPlugin checked = env.plugins->find_installed_plugin(id);
  // A declared parameter that the request leaves out is passed on as an empty optional, so the
  // catalog decides whether that is acceptable. Request keys the manifest does not declare are not
  // looked at. This loop runs before the kind checks, so a request wrong in both ways reports the
  // parameter.
  for (const auto& parameter : checked.manifest.parameters) {
    auto it = r.effect_params.find(parameter.id);
    std::optional<PlainJson> value;
    if (it != r.effect_params.end()) value = it->second;
    env.plugins->validate_plugin_parameter(parameter, value);
  }

  const std::string& kind = plugin.manifest.kind;
  if (kind != "effect")
    throw JobError("Custom plugin '" + id + "' has kind '" + kind + "' but run_effect requires kind 'effect'");
  // Only the request's side is lowered: the manifest's kind is already known to be exactly
  // "effect" here, so a request saying "Effect" matches.
  if (r.custom_plugin_kind && text::ascii_lower(*r.custom_plugin_kind) != kind)
    throw JobError("Custom plugin kind mismatch: request='" + *r.custom_plugin_kind + "' manifest='" + kind + "'");
  if (r.custom_repo_root) {
    if (!plugin.manifest.repo) throw JobError("custom_repo_root provided but plugin does not define repo policy");
    if (!plugin.manifest.repo->allow_user_override)
      throw JobError("custom_repo_root provided but plugin repo policy disallows user override");
  }
  return plugin;
}

PlainJson effect_parameter_document(const types::EffectRequest& r, const std::optional<InstalledPlugin>& plugin) {
  PlainJson params = PlainJson::object();
  for (const auto& [key, value] : r.effect_params) params[key] = value;
  // Points into the caller's plug-in, so it must not outlive this call; the document below takes
  // copies. It is null for built-in effects and for plug-ins without a repo policy.
  const auto* repo = plugin && plugin->manifest.repo ? &*plugin->manifest.repo : nullptr;
  PlainJson doc = PlainJson::object();
  doc["params"] = std::move(params);
  doc["plugin_kind"] = r.custom_plugin_kind ? PlainJson(*r.custom_plugin_kind) : PlainJson(nullptr);
  doc["repo_root_override"] = r.custom_repo_root ? PlainJson(*r.custom_repo_root) : PlainJson(nullptr);
  // Without a repo policy the flag becomes null, which differs from a policy that says false,
  // while the two lists become empty arrays. nlohmann::json sorts object keys, so the order of
  // these assignments does not change the dumped text.
  doc["allow_user_repo_override"] = repo ? PlainJson(repo->allow_user_override) : PlainJson(nullptr);
  doc["allowed_override_roots"] = repo ? PlainJson(repo->allowed_override_roots) : PlainJson::array();
  doc["required_checkpoints"] = repo ? PlainJson(repo->required_checkpoints) : PlainJson::array();
  return doc;
}

std::filesystem::path effect_output_file(const types::EffectRequest& r) {
  return job_output_file(r.input_file, r.output_dir, r.effect_type, r.extension, r.output_filename, "");
}

std::string run_effect_job(const JobEnvironment& env, const types::EffectRequest& r) {
  JobSteps steps;
  steps.prepare_input = [&](const JobRun& run) {
    return gif_converted_input(run, r.input_file, r.engine, "Effect", r.backend);
  };
  steps.build_job = [&](const JobRun&, const std::string& input) {
    engine::PipelineJob job = new_request_job(input, r, effect_job_kind(r.effect_type), effect_output_file(r));
    job.engine = label_with_detail(r.engine, r.backend);
    // Must stay ahead of the payload and the model name: it supplies the manifest for the first
    // and guarantees the id that the second dereferences.
    const std::optional<InstalledPlugin> plugin = check_custom_plugin(env, r);

    job.custom_payload = effect_parameter_document(r, plugin).dump();
    job.model = r.effect_type == "custom" ? *r.custom_plugin_id : r.effect_type;
    fill_filter_settings(job, r);
    return job;
  };
  return run_job(env, {"Effect", r.effect_type + " failed: ", "", std::nullopt, r.input_file, r.effect_type + " complete"},
                 steps);
}

}  // namespace tavro::jobs

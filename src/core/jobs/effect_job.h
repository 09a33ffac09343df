// The body of run_effect: a built-in video effect, or an installed custom plug-in of kind
// "effect", over one input. Converts a GIF input in the job's cache folder, runs the PyTorch
// preflight, picks the job kind from the effect type, checks a custom plug-in and its parameters,
// packs the effect parameter document and runs one job through the pipeline. Answers
// "<effect type> complete"; a failed run "<effect type> failed: " + the pipeline's text.
#pragma once

#include "core/jobs/job_environment.h"
#include "core/engine/pipeline_job.h"
#include "types/effect_request.h"

#include "base/json/json_types.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::jobs {

std::string run_effect_job(const JobEnvironment& env, const types::EffectRequest& request);

// The file the job writes: "<output folder>/<name>". Throws the name checks' PipelineError.
std::filesystem::path effect_output_file(const types::EffectRequest& request);

// The kind of an effect type, by exact comparison; any other text (other letter case included)
// runs as Restoration.
engine::JobKind effect_job_kind(const std::string& effect_type);

// For "custom": the plug-in checks in their order, answering the plug-in found. Nothing for any
// other type. Throws JobError or the catalog's failure texts.
std::optional<InstalledPlugin> check_custom_plugin(const JobEnvironment& env, const types::EffectRequest& request);

// The six-member document the effect adapters read, members in ascending key order.
nlohmann::json effect_parameter_document(const types::EffectRequest& request, const std::optional<InstalledPlugin>& plugin);

}  // namespace tavro::jobs

/*
 * Finds the scripts of the effect adapters and builds their JSON parameters. Color fix and chroma
 * key read the payload's "params" object through typed getters, which answer nothing for a missing
 * or mistyped value so that value_or can supply the fallback. The backend-script adapter copies
 * the payload's members across as they stand. The resolved script is not used while building
 * parameters, so the two methods share only the host and the job.
 */
#include "core/engine/effect_engine_scripts.h"

#include "core/engine/adapter_support.h"
#include "core/engine/engine_ids.h"
#include "core/engine/script_locator.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace tavro::engine {

namespace {

using PlainJson = nlohmann::json;

// The payload text as a JSON object, or nothing when it is absent, unreadable or not an object.
std::optional<PlainJson> payload_object(const PipelineJob& job) {
  if (!job.custom_payload) return std::nullopt;
  PlainJson value = PlainJson::parse(*job.custom_payload, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// The payload's "params" object, the request's own settings; nothing when it is absent, not an
// object or empty.
std::optional<PlainJson> payload_settings(const PipelineJob& job) {
  std::optional<PlainJson> payload = payload_object(job);
  if (!payload) return std::nullopt;
  auto it = payload->find("params");
  if (it == payload->end() || !it->is_object() || it->empty()) return std::nullopt;
  // Moving out is fine because `payload` is a local copy parsed for this call.
  return std::move(*it);
}

// A 32-bit float setting widened for writing; a value that is not finite is written as null.
PlainJson float_value(float value) { return static_cast<double>(value); }

// The request's setting `key`, or null when it has none.
const PlainJson* setting(const std::optional<PlainJson>& settings, const char* key) {
  if (!settings) return nullptr;
  auto it = settings->find(key);
  // The pointer leads into `settings`, so it is valid only while that object lives and is not
  // changed.
  return it == settings->end() ? nullptr : &*it;
}

std::optional<std::string> text_setting(const std::optional<PlainJson>& settings, const char* key) {
  const PlainJson* value = setting(settings, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<float> float_setting(const std::optional<PlainJson>& settings, const char* key) {
  const PlainJson* value = setting(settings, key);
  // Whole numbers are accepted too, so 1 reads as 1.0f. A number written as text, such as "0.5" in
  // quotes, counts as absent.
  if (!value || !value->is_number()) return std::nullopt;
  return static_cast<float>(value->get<double>());
}

std::optional<bool> bool_setting(const std::optional<PlainJson>& settings, const char* key) {
  const PlainJson* value = setting(settings, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Non-negative whole numbers that fit 32 bits; fractional and negative numbers count as absent.
std::optional<std::uint32_t> size_setting(const std::optional<PlainJson>& settings, const char* key) {
  const PlainJson* value = setting(settings, key);
  if (!value) return std::nullopt;
  // The unsigned test comes first because is_number_integer is also true for unsigned values. The
  // parser stores non-negative whole numbers as unsigned: 400 is returned here, while 4294967296
  // is one past the 32-bit limit and yields nothing.
  if (value->is_number_unsigned()) {
    auto number = value->get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(number);
    return std::nullopt;
  }
  if (value->is_number_integer()) {
    auto number = value->get<std::int64_t>();
    if (number >= 0 && number <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(number);
  }
  // Reached by -1 and by 3.0, which the parser stores as floating point even though its value is
  // whole.
  return std::nullopt;
}

void common_members(PlainJson& params, const PipelineJob& job) {
  params["file"] = lossy_path_text(job.input);
  params["streams"] = job.streams;
  params["maxResolution"] = job.max_resolution;
}

}  // namespace

ResolvedEngineScript ColorFixEngineScript::resolve_script(const EngineHost& host, const PipelineJob&) const {
  return {locate_inference_script(host, "color_fix.py"), {}, {}};
}

PlainJson ColorFixEngineScript::build_script_params(const EngineHost& host, const PipelineJob& job,
                                               const ResolvedEngineScript&) const {
  // The request's own settings ("wavelet_levels", "color_strength", "reference_path") win over
  // the job record's fields.
  const std::optional<PlainJson> settings = payload_settings(job);
  PlainJson params = PlainJson::object();
  common_members(params, job);
  params["engine"] = "color_fix";
  params["model"] = "wavelet";
  params["backend"] = normalize_backend_id(job.engine, gpu_test(host));
  // The job's scale stands in for a missing level count, and the clamp covers both sources: a
  // setting of 0 gives 1, a setting of 25 gives 10, and no setting with a scale of 4 gives 4.
  params["wavelet_levels"] = std::clamp<std::uint32_t>(size_setting(settings, "wavelet_levels").value_or(job.scale), 1, 10);
  // Three sources in order: the request's setting, the job's strength, then 0.5. A mistyped
  // setting falls through to the job's strength and raises no error.
  params["color_strength"] = float_value(float_setting(settings, "color_strength").value_or(job.strength.value_or(0.5f)));
  params["reference_path"] = text_setting(settings, "reference_path").value_or(job.audio_source.value_or(""));
  return params;
}

ResolvedEngineScript ChromaKeyEngineScript::resolve_script(const EngineHost& host, const PipelineJob&) const {
  return {locate_inference_script(host, "chroma_key.py"), {}, {}};
}

PlainJson ChromaKeyEngineScript::build_script_params(const EngineHost&, const PipelineJob& job,
                                                const ResolvedEngineScript&) const {
  // Only members inside "params" are seen; a "tolerance" at the payload's top level has no effect
  // here. Without usable settings each value below takes its default.
  const std::optional<PlainJson> settings = payload_settings(job);

  PlainJson params = PlainJson::object();
  common_members(params, job);
  params["engine"] = "chroma_key";
  params["model"] = job.model;
  params["keyer"] = text_setting(settings, "keyer").value_or("corridor_key");
  params["key_color"] = text_setting(settings, "key_color").value_or("#00FF00");
  // The default is a float widened to double, so the script receives about 0.449999988 rather than
  // exactly 0.45. Comparisons on the script side should allow for that.
  params["tolerance"] = float_value(float_setting(settings, "tolerance").value_or(0.45f));
  params["softness"] = float_value(float_setting(settings, "softness").value_or(0.25f));
  params["spill_suppression"] = bool_setting(settings, "spill_suppression").value_or(false);
  params["corridor_checkpoint"] = text_setting(settings, "corridor_checkpoint")
                                      .value_or("src/external/models/corridor-key/CorridorKey_v1.0.pth");
  params["corridor_refiner_scale"] = float_value(float_setting(settings, "corridor_refiner_scale").value_or(1.0f));
  // The default is on, so turning it off takes an explicit false; a 0 is not a boolean and leaves
  // it on.
  params["corridor_auto_despeckle"] = bool_setting(settings, "corridor_auto_despeckle").value_or(true);
  params["corridor_despeckle_size"] = size_setting(settings, "corridor_despeckle_size").value_or(400u);
  params["corridor_img_size"] = size_setting(settings, "corridor_img_size").value_or(1024u);
  return params;
}

ResolvedEngineScript BackendScriptEngineScript::resolve_script(const EngineHost& host, const PipelineJob& job) const {
  // The script is looked up by the id without its backend suffix, but the full engine text is
  // passed along as well.
  return {locate_engine_script(host, split_backend_suffix(job.engine), job.engine), {}, {}};
}

PlainJson BackendScriptEngineScript::build_script_params(const EngineHost& host, const PipelineJob& job,
                                                    const ResolvedEngineScript&) const {
  const std::string engine_id = split_backend_suffix(job.engine);
  PlainJson params = PlainJson::object();
  common_members(params, job);
  params["engine"] = engine_id;
  // These effects have no separate model, so the engine id fills both members.
  params["model"] = engine_id;
  params["backend"] = normalize_backend_id(job.engine, gpu_test(host));
  if (std::optional<PlainJson> payload = payload_object(job)) {
    // Copied after the job's own members, so a payload key such as "model" or "backend" replaces
    // the value set above.
    for (const auto& [key, value] : payload->items()) params[key] = value;
    auto it = payload->find("params");
    if (it != payload->end() && it->is_object()) {
      // The nested members are lifted to the top level last and so win over both earlier layers:
      // {"radius": 2, "params": {"radius": 3}} ends with radius 3. The "params" object itself also
      // stays in the result from the first copy.
      for (const auto& [key, value] : it->items()) params[key] = value;
    }
  }
  return params;
}

}  // namespace tavro::engine

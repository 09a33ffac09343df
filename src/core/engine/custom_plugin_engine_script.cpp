/*
 * Prepares a plug-in run in two steps that both read the job's payload text afresh. resolve_script
 * loads the plug-in through the host, finds the shared runner and checks any repository override;
 * build_script_params then writes the runner's parameters from the job, the payload and the
 * resolved paths. The override is checked only in the first step, so resolve_script has to succeed
 * before the parameters are used.
 */
#include "core/engine/custom_plugin_engine_script.h"
#include "base/text/text_forms.h"

#include "core/engine/adapter_support.h"
#include "core/engine/engine_ids.h"
#include "core/engine/script_locator.h"

#include <sys/stat.h>

#include <system_error>

namespace tavro::engine {

namespace fs = std::filesystem;
using PlainJson = nlohmann::json;

namespace {

constexpr std::string_view kRunnerScript = "inference_impl/plugin_runner.py";

// On failure `out` may already hold the items before the bad one; the caller then discards the
// whole payload.
bool read_text_list(const PlainJson& value, std::vector<std::string>& out) {
  if (!value.is_array()) return false;
  for (const PlainJson& item : value) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

CustomPluginPayload payload_of(const PipelineJob& job) {
  if (job.custom_payload) {
    if (auto payload = read_custom_plugin_payload(*job.custom_payload)) return *payload;
  }
  // An absent or unreadable payload counts as an empty one: no parameters, no override and empty
  // lists. The job still runs, since check_repo_override has nothing to refuse.
  return {};
}

fs::path canonical_or_fail(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) throw EngineError("Failed to canonicalize " + path.string() + ": " + ec.message());
  return canonical;
}

// A repository override must be allowed by the plug-in's policy and lie, after resolving links and
// "..", inside one of the allowed roots.
void check_repo_override(const CustomPluginPayload& payload) {
  if (!payload.repo_root_override) return;
  // A policy flag that is absent counts as a refusal, and it is tested before the disk is touched.
  if (!payload.allow_user_repo_override.value_or(false)) {
    throw EngineError("custom_repo_root provided but plugin repo policy disallows user override");
  }
  const fs::path requested(*payload.repo_root_override);
  if (!requested.is_absolute()) throw EngineError("Custom repository root must be an absolute path: " + requested.string());
  // fs::canonical needs an existing path, so an override folder that is missing fails here instead
  // of being compared as text. With links and ".." resolved, "/repos/../etc" is compared as "/etc"
  // and does not pass for a folder under "/repos".
  const fs::path canonical = canonical_or_fail(requested);
  for (const std::string& root : payload.allowed_override_roots) {
    std::error_code ec;
    fs::path allowed = fs::canonical(fs::path(root), ec);
    // An allowed root that cannot be resolved is skipped, so one missing folder does not spoil the
    // others. With an empty list the loop never returns and the override is refused.
    if (!ec && path_within(canonical, allowed)) return;
  }
  throw EngineError("Custom repository root is outside the plugin's allowed roots: " + requested.string());
}

}  // namespace

std::optional<CustomPluginPayload> read_custom_plugin_payload(const std::string& text) {
  // With exceptions off, malformed text yields a discarded value, which the next line turns into
  // an empty answer.
  PlainJson value = PlainJson::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  CustomPluginPayload payload;
  for (const auto& [key, member] : value.items()) {
    if (key == "params") {
      if (!member.is_object()) return std::nullopt;
      payload.params = member;
    } else if (key == "repo_root_override") {
      if (member.is_string()) payload.repo_root_override = member.get<std::string>();
      else if (!member.is_null()) return std::nullopt;
    } else if (key == "allow_user_repo_override") {
      if (member.is_boolean()) payload.allow_user_repo_override = member.get<bool>();
      else if (!member.is_null()) return std::nullopt;
    } else if (key == "allowed_override_roots") {
      if (!read_text_list(member, payload.allowed_override_roots)) return std::nullopt;
    } else if (key == "required_checkpoints") {
      if (!read_text_list(member, payload.required_checkpoints)) return std::nullopt;
    }
  }
  return payload;
}

ResolvedEngineScript CustomPluginEngineScript::resolve_script(const EngineHost& host, const PipelineJob& job) const {
  // An id of nothing but spaces becomes empty here and is refused before the host is asked for it.
  const std::string plugin_id(text::trim_ascii_space(job.model));
  if (plugin_id.empty()) throw EngineError("Missing custom plugin id in model config");
  LoadedPlugin plugin = host.load_runtime_plugin(plugin_id);
  fs::path runner = locate_inference_script(host, kRunnerScript);
  struct stat info {};
  if (::stat(runner.c_str(), &info) != 0) throw EngineError("Custom plugin runner not found: " + runner.string());
  check_repo_override(payload_of(job));
  // The model and engine slots are reused: model_path carries the plug-in's entry script and
  // engine_path its root folder. build_script_params reads them back as "plugin_script" and
  // "plugin_root", so the two places must change together.
  return {runner, plugin.entry_script, plugin.root};
}

PlainJson CustomPluginEngineScript::build_script_params(const EngineHost& host, const PipelineJob& job,
                                                   const ResolvedEngineScript& resolved) const {
  const CustomPluginPayload payload = payload_of(job);
  PlainJson params = PlainJson::object();
  params["file"] = lossy_path_text(job.input);
  params["engine"] = "custom_plugin";
  params["model"] = job.model;
  params["plugin_id"] = job.model;
  params["plugin_script"] = lossy_path_text(resolved.model_path);
  params["plugin_root"] = lossy_path_text(resolved.engine_path);
  params["plugin_params"] = payload.params;
  // Written as null when there is no override, so the key is present in either case.
  params["custom_repo_root"] = payload.repo_root_override ? PlainJson(*payload.repo_root_override) : PlainJson(nullptr);
  params["allow_user_repo_override"] = payload.allow_user_repo_override.value_or(false);
  params["allowed_repo_roots"] = payload.allowed_override_roots;
  params["required_checkpoints"] = payload.required_checkpoints;
  params["backend"] = normalize_backend_id(job.engine, gpu_test(host));
  params["streams"] = job.streams;
  params["maxResolution"] = job.max_resolution;
  return params;
}

}  // namespace tavro::engine

// The adapter of custom processing plug-ins: one runner script ("inference_impl/plugin_runner.py")
// loads the installed plug-in's own entry script; the job's `model` names the plug-in and its
// payload carries the plug-in's parameters and repository policy.
#pragma once

#include "core/engine/engine_script.h"

#include <optional>
#include <string>
#include <vector>

namespace tavro::engine {

// The effect payload as the plug-in runner reads it. Any member of the wrong JSON type makes the
// whole payload unreadable; other members are ignored.
struct CustomPluginPayload {
  nlohmann::json params = nlohmann::json::object();
  std::optional<std::string> repo_root_override;
  std::optional<bool> allow_user_repo_override;
  std::vector<std::string> allowed_override_roots;
  std::vector<std::string> required_checkpoints;
};

// The payload read from its text, or nothing when the text is not one such JSON object.
std::optional<CustomPluginPayload> read_custom_plugin_payload(const std::string& text);

class CustomPluginEngineScript : public EngineScript {
 public:
  // Also refuses a repository override that the payload's policy does not allow or that lies
  // outside the allowed roots.
  ResolvedEngineScript resolve_script(const EngineHost& host, const PipelineJob& job) const override;
  nlohmann::json build_script_params(const EngineHost& host, const PipelineJob& job,
                                     const ResolvedEngineScript& resolved) const override;
};

}  // namespace tavro::engine

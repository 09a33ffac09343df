// The adapters of the built-in effect kinds: colour fix, chroma key, and the backend-script effects
// (sharpening, line darkening, temporal fix, QTGMC, scene detection, warp sharpening, descaling)
// that share one adapter running the script named after the engine id.
#pragma once

#include "core/engine/engine_script.h"

namespace tavro::engine {

class ColorFixEngineScript : public EngineScript {
 public:
  ResolvedEngineScript resolve_script(const EngineHost& host, const PipelineJob& job) const override;
  nlohmann::json build_script_params(const EngineHost& host, const PipelineJob& job,
                                     const ResolvedEngineScript& resolved) const override;
};

class ChromaKeyEngineScript : public EngineScript {
 public:
  ResolvedEngineScript resolve_script(const EngineHost& host, const PipelineJob& job) const override;
  nlohmann::json build_script_params(const EngineHost& host, const PipelineJob& job,
                                     const ResolvedEngineScript& resolved) const override;
};

class BackendScriptEngineScript : public EngineScript {
 public:
  ResolvedEngineScript resolve_script(const EngineHost& host, const PipelineJob& job) const override;
  nlohmann::json build_script_params(const EngineHost& host, const PipelineJob& job,
                                     const ResolvedEngineScript& resolved) const override;
};

}  // namespace tavro::engine

/*
 * Maps a job kind to a long-lived adapter object through an array indexed by the kind's number.
 * The adapters are built on the first call and shared by all callers afterwards.
 */
#include "core/engine/custom_plugin_engine_script.h"
#include "core/engine/effect_engine_scripts.h"
#include "core/engine/engine_script.h"
#include "core/engine/interpolation_engine_script.h"
#include "core/engine/restoration_engine_script.h"
#include "core/engine/upscaling_engine_script.h"

#include <array>

namespace tavro::engine {

const EngineScript& engine_script_for(JobKind kind) {
  static const UpscalingEngineScript upscaling;
  static const InterpolationEngineScript interpolation;
  static const RestorationEngineScript restoration;
  static const ColorFixEngineScript color_fix;
  static const ChromaKeyEngineScript chroma_key;
  static const BackendScriptEngineScript backend_script;
  static const CustomPluginEngineScript custom_plugin;
  // Positions must follow the numbers of JobKind: the seven backend_script entries cover 5
  // (Sharpening) to 11 (Descale), and custom_plugin is 12.
  static const std::array<const EngineScript*, kJobKindCount> table{
      &upscaling,      &interpolation,  &restoration,    &color_fix,      &chroma_key,
      &backend_script, &backend_script, &backend_script, &backend_script, &backend_script,
      &backend_script, &backend_script, &custom_plugin};
  // at() throws std::out_of_range for a number beyond the table.
  return *table.at(static_cast<std::size_t>(kind));
}

}  // namespace tavro::engine

/*
 * Supplies the do-nothing preparation that adapters inherit unless they override it.
 */
#include "core/engine/engine_script.h"

namespace tavro::engine {

void EngineScript::prepare(const EngineHost&, const PipelineJob&) const {}

}  // namespace tavro::engine

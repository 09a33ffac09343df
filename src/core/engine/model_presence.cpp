/*
 * Predicts whether a job's model lookup would succeed, without starting the job. Inputs that
 * cannot be judged by name are turned away first; then the operation selects the matching
 * adapter's own test for whether it searches, and the same mapping and file search as in the
 * adapters give the answer. Changes to an adapter's lookup therefore have to be repeated here.
 */
#include "core/engine/model_presence.h"

#include "core/engine/adapter_support.h"
#include "core/engine/engine_ids.h"
#include "core/engine/interpolation_engine_script.h"
#include "core/engine/restoration_engine_script.h"
#include "core/engine/upscaling_engine_script.h"
#include "core/models/model_mapping.h"
#include "core/models/model_search.h"

#include <string>

namespace tavro::engine {

ModelPresence model_presence(const models::ModelPlaces& places, std::string_view operation, std::string_view engine,
                             std::string_view model) {
  // Community engines must be turned away before the id is derived, since an unlisted id would
  // count as searched.
  if (model.empty() || engine.empty() || is_community_engine(engine)) return ModelPresence::Unknown;
  if (model.find('/') != std::string_view::npos || model.find('\\') != std::string_view::npos)
    return ModelPresence::Unknown;
  const std::string engine_id = split_backend_suffix(engine);
  bool searched = false;
  bool miss_reaches_script = false;
  if (operation == "interpolation") {
    searched = interpolation_model_is_searched(engine_id);
  } else if (operation == "upscaling") {
    searched = upscaling_model_is_searched(engine_id);
    // Without a backend in the text the choice is TensorRT or the CPU, never PyTorch.
    miss_reaches_script = is_pytorch_backend(normalize_backend_id(engine, [] { return false; }));
  } else if (operation == "restoration") {
    searched = restoration_model_is_searched(engine_id);
  }
  // An unrecognised operation leaves `searched` false and ends here too.
  if (!searched) return ModelPresence::Unknown;
  const std::string mapped = models::map_model_to_file(engine, model);
  if (models::find_model_file(places, mapped, onnx_first_extensions())) return ModelPresence::OnDisk;
  return miss_reaches_script ? ModelPresence::Unknown : ModelPresence::Missing;
}

}  // namespace tavro::engine

// Whether the model a job would use is on disk, asked before any job runs, so that the model
// pickers can mark what is not downloaded. The answer follows the engine adapters: where an adapter
// looks a model name up in the model folders, the same lookup answers; where the engine's script
// takes the name and finds its weights itself, nothing here can tell.
#pragma once

#include "core/models/model_roots.h"

#include <string_view>

namespace tavro::engine {

enum class ModelPresence { OnDisk, Missing, Unknown };

// `operation` is "interpolation", "upscaling" or "restoration"; `engine` the engine text a job
// carries (a backend suffix included, as in "esrgan-pytorch"); `model` the model name of the job.
// A path, a community engine, an engine whose script finds its own weights, a PyTorch upscaling
// backend (whose script resolves a name the search misses) and any other operation are Unknown.
// Never fails: a folder that cannot be read holds no match.
ModelPresence model_presence(const models::ModelPlaces& places, std::string_view operation, std::string_view engine,
                             std::string_view model);

}  // namespace tavro::engine

// Filling the vs-mlrt TensorRT runtime folder "vsmlrt-cuda" beside the VapourSynth plug-ins from
// the TensorRT libraries of the runtime's Python and the TensorRT-RTX tools in the plug-in folder.
#pragma once

#include "core/dependencies/dependency_environment.h"

namespace tavro::dependencies {

// Throws DependencyError with the staging texts; a missing library or plug-in folder is no failure.
void stage_tensorrt_runtime(const DependencyEnvironment& env);

}  // namespace tavro::dependencies

// The failure of a pipeline run or of one of its preparation steps: what() is the complete text
// the caller reports (job bodies put their own prefix in front of a run's failure).
#pragma once

#include "base/named_error.h"

namespace tavro::pipeline {

using PipelineError = base::NamedError<struct PipelineErrorTag>;

}  // namespace tavro::pipeline

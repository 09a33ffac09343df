// The failure of a job body or of the engine build: what() is the complete text the command
// rejects with.
#pragma once

#include "base/named_error.h"

namespace tavro::jobs {

using JobError = base::NamedError<struct JobErrorTag>;

}  // namespace tavro::jobs

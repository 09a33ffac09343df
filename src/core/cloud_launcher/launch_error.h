// The failure of a cloud job launch; what() is the complete text the command answers.
#pragma once

#include "base/named_error.h"

namespace tavro::cloud_launcher {

using CloudLaunchError = base::NamedError<struct CloudLaunchErrorTag>;

}  // namespace tavro::cloud_launcher

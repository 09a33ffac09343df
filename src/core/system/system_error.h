// The failure of a system query or of the statistics monitor; its text reaches the page unchanged.
#pragma once

#include "base/named_error.h"

namespace tavro::system {

using SystemError = base::NamedError<struct SystemErrorTag>;

}  // namespace tavro::system

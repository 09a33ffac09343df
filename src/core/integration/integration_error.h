// A failure to start the integration service; its text reaches the page unchanged.
#pragma once

#include "base/named_error.h"

namespace tavro::integration {

using IntegrationError = base::NamedError<struct IntegrationErrorTag>;

}  // namespace tavro::integration

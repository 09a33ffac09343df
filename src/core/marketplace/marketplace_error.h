// The failure of a marketplace operation, with the text the page shows.
#pragma once

#include "base/named_error.h"

namespace tavro::marketplace {

using MarketplaceError = base::NamedError<struct MarketplaceErrorTag>;

}  // namespace tavro::marketplace

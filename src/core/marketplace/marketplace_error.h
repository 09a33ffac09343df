// The failure of a marketplace operation, with the text the page shows.
#pragma once

#include <stdexcept>

namespace tavro::marketplace {

struct MarketplaceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tavro::marketplace

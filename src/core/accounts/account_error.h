// The failure of a sign-in, a token call or a secure-store operation, with the text the page shows.
#pragma once

#include <stdexcept>

namespace tavro::accounts {

struct AccountError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tavro::accounts

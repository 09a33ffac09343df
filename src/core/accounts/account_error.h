// The failure of a sign-in, a token call or a secure-store operation, with the text the page shows.
#pragma once

#include "base/named_error.h"

namespace tavro::accounts {

using AccountError = base::NamedError<struct AccountErrorTag>;

}  // namespace tavro::accounts

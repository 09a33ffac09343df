// The failure of a cloud transfer or hash; what() is the complete text the caller answers.
#pragma once

#include "base/named_error.h"

namespace tavro::cloud_transfer {

using CloudTransferError = base::NamedError<struct CloudTransferErrorTag>;

}  // namespace tavro::cloud_transfer

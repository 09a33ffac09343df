// The one error of every JSON reader: its text is the reader's whole message, position included
// where the value came from JSON text.
#pragma once

#include "base/named_error.h"

#include <string>

namespace tavro::json {

using ReadError = base::NamedError<struct ReadErrorTag>;

}  // namespace tavro::json

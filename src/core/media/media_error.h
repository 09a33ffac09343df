// A failure of a media operation; its text reaches the page unchanged.
#pragma once

#include "base/named_error.h"

namespace tavro::media {

using MediaError = base::NamedError<struct MediaErrorTag>;

}  // namespace tavro::media

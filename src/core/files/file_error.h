// The failure of a file operation, with the text the page receives ("Path is outside allowed
// roots: ...", "Failed to write custom model manifest: ...").
#pragma once

#include "base/named_error.h"

namespace tavro::files {

using FileError = base::NamedError<struct FileErrorTag>;

}  // namespace tavro::files

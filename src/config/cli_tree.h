// The headless command line's shape: groups, commands and options, as one JSON tree.
#pragma once

#include "base/json/json_types.h"

namespace tavro::config {

// Keys of every object are held in ascending byte order.
nlohmann::json build_cli_tree();

}  // namespace tavro::config

/*
 * Emits the single set of definitions behind the header's extern declarations.
 */
#include "base/json/json_types.h"

TAVRO_JSON_INSTANCES(template, std::map)
TAVRO_JSON_INSTANCES(template, nlohmann::ordered_map)

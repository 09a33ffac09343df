// Ids of the integration service (its token, client ids, job ids): random version-4 UUIDs from
// the operating system's random source, as 36 lower-case characters "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
#pragma once

#include <string>

namespace tavro::integration {

std::string new_uuid_v4();

}  // namespace tavro::integration

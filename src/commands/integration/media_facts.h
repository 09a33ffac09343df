// The answer of "get_media_info": the media tools' facts of a file as a generic JSON object (keys
// in ascending byte order, raw's too). Throws with the media probe's failure text.
#pragma once

#include "core/integration/rpc_messages.h"
#include "commands/surface/app_handle.h"

namespace tavro::integration {

Value integration_media_info(const surface::AppHandle& app, const std::string& path);

}  // namespace tavro::integration

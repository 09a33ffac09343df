/*
 * Probes the file, then reparses the serialized facts to turn them into the service's Value type.
 */
#include "commands/integration/media_facts.h"

#include "core/media/media_info.h"

namespace tavro::integration {

Value integration_media_info(const surface::AppHandle& app, const std::string& path) {
  return Value::parse(media::write_media_info(media::probe_media_info(&app, path)).dump());
}

}  // namespace tavro::integration

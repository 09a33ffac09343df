/*
 * Tests the handle before using it and the data folder before appending ".tavro"; either one
 * missing gives an empty ledger place.
 */
#include "commands/media/partial_output_place.h"

#include "commands/surface/app_handle.h"
#include "core/pipeline/partial_output_ledger.h"
#include "platform/known_folders.h"

namespace tavro::media {

process::LedgerPlace partial_output_place(const surface::AppHandle* app) {
  if (!app) return {};
  const auto data = platform::app_data_dir();
  if (!data) return {};
  return app->services.partial_outputs.place(*data / ".tavro");
}

}  // namespace tavro::media

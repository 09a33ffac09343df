/*
 * Puts the host's own ledger under ".tavro" in the application data folder; host and folder are
 * checked first because both are dereferenced.
 */
#include "core/media/partial_output_place.h"

#include "core/pipeline/partial_output_ledger.h"
#include "platform/known_folders.h"

namespace tavro::media {

process::LedgerPlace partial_output_place(const MediaHost* app) {
  if (!app) return {};
  const auto data = platform::app_data_dir();
  if (!data) return {};
  return app->partial_outputs.place(*data / ".tavro");
}

}  // namespace tavro::media

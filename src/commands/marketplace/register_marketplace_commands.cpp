/*
 * Connects the page's model store commands to the code that does the work. Each handler reads its
 * arguments, gathers the store's folder and certificate settings afresh and passes them on.
 * Download and cancel go through the application's one marketplace service, so a cancel can
 * concern a transfer that another call started, and both report progress to the page as events.
 * Deleting, checking and the folder lookup call free functions that need no service.
 */
#include "commands/marketplace/register_marketplace_commands.h"

#include "commands/surface/app_services.h"
#include "core/marketplace/marketplace_store.h"
#include "base/env_overrides.h"
#include "platform/known_folders.h"

namespace tavro::marketplace {

using marketplace::check_marketplace_models_installed;
using marketplace::delete_marketplace_model;
using marketplace::DownloadRequest;
using marketplace::get_marketplace_models_dir;
using marketplace::Json;
using marketplace::ProgressSink;
using marketplace::StorePlaces;
using surface::AppHandle;
using surface::CommandArgs;
using surface::CommandMode;
using surface::value_command;

namespace {

// Called inside each handler rather than at registration, so no command works with places kept
// from an earlier one.
StorePlaces current_places() {
  StorePlaces places;
  places.app_data_dir = platform::app_data_dir();
  places.ca_bundle = base::env_text(base::EnvVar::CaBundle);
  return places;
}

// The sink keeps a reference to the handle, not a copy, so it must not be used after `app` is
// gone.
ProgressSink to_page(const AppHandle& app) {
  return [&app](const Json& payload) { app.emit("marketplace-download-progress", payload); };
}

}  // namespace

void register_marketplace_commands(surface::CommandTable& table) {
  // Transfers and file work wait on the network and the disk: they run on the blocking pool.
  table.add("download_marketplace_model", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              DownloadRequest request;
              request.model_id = args.text("modelId");
              request.variant_id = args.text("variantId");
              request.filename = args.text("filename");
              request.url = args.text("downloadUrl");
              // The one argument read as optional: a download can be asked for without a checksum.
              request.sha256 = args.optional_text("checksumSha256");
              return surface::Json(app.services.marketplace.download(request, current_places(), to_page(app)));
            }));
  table.add("cancel_marketplace_download", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              // The same three texts a download request carries; neither the URL nor the checksum
              // is needed to cancel.
              std::string model = args.text("modelId");
              std::string variant = args.text("variantId");
              std::string filename = args.text("filename");
              app.services.marketplace.cancel(model, variant, filename, current_places(), to_page(app));
              return surface::Json(nullptr);
            }));
  table.add("delete_marketplace_model", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle&) {
              // The file name alone picks what is deleted; no model or variant is passed.
              delete_marketplace_model(args.text("filename"), current_places());
              return surface::Json(nullptr);
            }));
  table.add("check_marketplace_models_installed", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle&) {
              return check_marketplace_models_installed(args.texts("filenames"), current_places());
            }));
  table.add("get_marketplace_models_dir", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs&, const AppHandle&) {
              return surface::Json(get_marketplace_models_dir(current_places()));
            }));
}

}  // namespace tavro::marketplace

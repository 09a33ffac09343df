/*
 * Answers the page's preview commands from the application's one preview service, and offers the
 * same start and address to the rest of the application. Calls that start the service or end a
 * stream also pass a host made from the application's events, origins and runtime.
 */
#include "commands/preview/preview_commands.h"

#include "core/preview/preview_service.h"

namespace tavro::preview {

using surface::CommandMode;
using surface::Json;

void register_preview_commands(surface::CommandTable& table) {
  table.add("init_preview_server", CommandMode::Sync,
            surface::value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              // Goes through the same init as the setup step, so the page may ask for the server
              // after setup has already started it.
              app.services.preview.init(preview_host(app));
              return Json(nullptr);
            }));
  table.add("get_preview_status", CommandMode::Sync,
            surface::value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              auto reason = app.services.preview.unavailable_reason();
              // Availability is derived from the reason, so the two cannot disagree: no reason
              // gives true and null, a reason gives false and its text.
              return Json{{"available", !reason}, {"reason", reason ? Json(*reason) : Json(nullptr)}};
            }));
  table.add("get_active_preview_stream", CommandMode::Sync,
            surface::value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              auto id = app.services.preview.active_stream();
              // Having no active stream is a normal answer, null, and not an error.
              return id ? Json(*id) : Json(nullptr);
            }));
  table.add("unregister_preview_stream", CommandMode::Sync,
            surface::value_command([](const surface::CommandArgs& args, const surface::AppHandle& app) {
              app.services.preview.end_stream(preview_host(app), args.text("streamId"));
              return Json(nullptr);
            }));
}

PreviewHost preview_host(const surface::AppHandle& app) {
  return PreviewHost{app.events, app.services.origins, app.services.runtime};
}

void start_preview_server_on_setup(const surface::AppHandle& app) { app.services.preview.init(preview_host(app)); }

std::string preview_ws_url(const surface::AppHandle& app) { return app.services.preview.ws_url(); }

}  // namespace tavro::preview

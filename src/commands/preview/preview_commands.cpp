#include "commands/preview/preview_commands.h"

#include "commands/preview/preview_service.h"

namespace tavro::preview {

using surface::CommandMode;
using surface::Json;

void register_preview_commands(surface::CommandTable& table) {
  table.add("init_preview_server", CommandMode::Sync,
            surface::value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              preview_service(app).init(app);
              return Json(nullptr);
            }));
  table.add("get_preview_status", CommandMode::Sync,
            surface::value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              auto reason = preview_service(app).unavailable_reason();
              return Json{{"available", !reason}, {"reason", reason ? Json(*reason) : Json(nullptr)}};
            }));
  table.add("get_active_preview_stream", CommandMode::Sync,
            surface::value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              auto id = preview_service(app).active_stream();
              return id ? Json(*id) : Json(nullptr);
            }));
  table.add("unregister_preview_stream", CommandMode::Sync,
            surface::value_command([](const surface::CommandArgs& args, const surface::AppHandle& app) {
              preview_service(app).end_stream(app, args.text("streamId"));
              return Json(nullptr);
            }));
}

void start_preview_server_on_setup(const surface::AppHandle& app) { preview_service(app).init(app); }

std::string preview_ws_url(const surface::AppHandle& app) { return preview_service(app).ws_url(); }

}  // namespace tavro::preview

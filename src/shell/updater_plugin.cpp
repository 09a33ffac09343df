// The shell's updater commands for page script: whether updates are set up in this build, check
// for a newer version, and download and install it (progress reported as events named by the
// page). After an install the back end restarts the application itself: the normal exit path runs
// first, then the installed executable starts in place of this process (see main). Page script has
// no restart command of its own.
#include "base/runtime/async_runtime.h"
#include "core/updater/minisign.h"
#include "core/updater/updater.h"
#include "shell/shell_core.h"

#include <memory>
#include <cstdio>
#include <optional>

namespace tavro::shell {

namespace {

// Ends the application through the exit path; main starts it again when a restart was requested.
void restart_application(const surface::AppHandle& app) {
  app.services.updater.request_restart();
  if (auto error = app.windows.close(app.config.main_window().label))
    std::fprintf(stderr, "[Updater] Failed to close the window for the restart: %s\n", error->c_str());
}

nlohmann::json event_json(const updater::DownloadEvent& e) {
  switch (e.kind) {
    case updater::DownloadEvent::Kind::Started:
      return {{"event", "Started"},
              {"data", {{"contentLength", e.content_length ? nlohmann::json(*e.content_length) : nlohmann::json(nullptr)}}}};
    case updater::DownloadEvent::Kind::Progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", e.chunk_length}}}};
    case updater::DownloadEvent::Kind::Finished:
      break;
  }
  return {{"event", "Finished"}};
}

}  // namespace

bool run_updater_command(const std::string& cmd, surface::CommandCall& call, PluginContext& ctx) {
  if (cmd == "configured") {
    call.resolver->resolve(ctx.app.services.updater.configured());
    return true;
  }
  if (cmd != "check" && cmd != "download_and_install") return false;
  updater::Updater& up = ctx.app.services.updater;
  const surface::AppHandle* app = &ctx.app;
  auto shared = std::make_shared<surface::CommandCall>(std::move(call));
  if (cmd == "check") {
    app->services.runtime.spawn_blocking([shared, &up] {
      try {
        auto offer = up.check();
        if (!offer) return shared->resolver->resolve(nullptr);
        const int id = up.remember(*offer);
        shared->resolver->resolve(nlohmann::json{{"rid", id},
                                                 {"currentVersion", offer->current_version},
                                                 {"version", offer->version},
                                                 {"date", offer->date},
                                                 {"body", offer->notes},
                                                 {"rawJson", offer->raw}});
      } catch (const std::exception& e) {
        shared->resolver->reject(e.what());
      }
    });
    return true;
  }
  // From here on the call is answered through `shared`, argument failures included.
  const nlohmann::json& p = shared->payload;
  std::string progress_event;
  std::optional<updater::UpdateOffer> offer;
  try {
    if (!p.is_object() || !p.contains("rid") || !p["rid"].is_number_integer())
      throw std::runtime_error("missing update id `rid`");
    if (p.contains("onEvent") && p["onEvent"].is_string()) {
      progress_event = p["onEvent"].get<std::string>();
      // Only the shell script's own progress names: "updater-progress-" and a number.
      const std::string prefix = "updater-progress-";
      const std::string number = progress_event.rfind(prefix, 0) == 0 ? progress_event.substr(prefix.size()) : std::string();
      if (number.empty() || number.size() > 12 || number.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("invalid progress event name");
    }
    offer = up.offer(p["rid"].get<int>());
    if (!offer) throw std::runtime_error("Unknown update: check for updates again");
  } catch (const std::exception& e) {
    shared->resolver->reject(e.what());
    return true;
  }
  app->services.runtime.spawn_blocking([shared, &up, app, progress_event, offer = std::move(*offer)] {
    try {
      up.download_and_install(offer, [&](const updater::DownloadEvent& e) {
        if (!progress_event.empty()) app->emit(progress_event, event_json(e));
      });
      std::fprintf(stderr, "[Updater] Installed version %s; restarting\n", offer.version.c_str());
      shared->resolver->resolve(nullptr);
      // The installed version starts once the exit path has run.
      restart_application(*app);
    } catch (const std::exception& e) {
      shared->resolver->reject(e.what());
    }
  });
  return true;
}

}  // namespace tavro::shell

#include "app/setup_hook.h"

#include "core/cache_cleanup/temp_prune.h"
#include "core/runtime/log_facility.h"
#include "platform/known_folders.h"

#include <iostream>

namespace tavro::app {

void setup_app(const shell::AppHandle& app) {
  try {
    install_log_facility(platform::logs_dir());
  } catch (const std::exception& e) {
    std::cerr << "[Tavro] Warning: failed to init log plugin: " << e.what() << "\n";
  }
  auto log = log_target("app_lib");
  log->info("Tavro starting up (release=true)");
  try {
    auto stats = cache_cleanup::prune_stale_temp_data(platform::app_data_dir);
    if (stats.files || stats.dirs)
      log->info("Pruned stale temp data: files={}, dirs={}, reclaimed={} bytes", stats.files, stats.dirs, stats.reclaimed_bytes);
  } catch (const std::exception& e) {
    log->warn("Temp cleanup failed (non-fatal): {}", e.what());
  }
  log->info("Devtools disabled in production build");
  if (app.windows.exists("main"))
    log->warn("Could not apply acrylic effect (non-fatal): the window backdrop effect is not supported on this platform");
  log_target("app_lib")->info("Setup complete, registering event listeners");
}

}  // namespace tavro::app

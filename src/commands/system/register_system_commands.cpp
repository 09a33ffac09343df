/*
 * Fills the command table with read-only queries about the system, GPU, display and application
 * folder, plus a pair that switches statistics monitoring on and off. Each entry wraps a lambda
 * that ignores its command arguments, runs the query and turns the result into JSON. The
 * monitoring pair is the part that reaches into the application handle, for the statistics service
 * and the event bus.
 */
#include "commands/system/register_system_commands.h"

#include "core/system/stats_monitor.h"
#include "core/system/system_queries.h"
#include "platform/gpu/gpu_probes.h"

namespace tavro::system {

using surface::CommandMode;
using surface::value_command;
using Json = nlohmann::json;

void register_system_commands(surface::CommandTable& table) {
  table.add("get_system_info", CommandMode::SyncInline,
            value_command([](const surface::CommandArgs&, const surface::AppHandle&) {
              return write_system_info(get_system_info());
            }));
  table.add("get_hardware_info", CommandMode::SyncInline,
            value_command([](const surface::CommandArgs&, const surface::AppHandle&) {
              return write_hardware_info(get_hardware_info());
            }));
  table.add("get_gpu_memory_info", CommandMode::SyncInline,
            value_command([](const surface::CommandArgs&, const surface::AppHandle&) {
              return write_gpu_memory_info(get_gpu_memory_info());
            }));
  table.add("get_windows_hdr_display_state", CommandMode::SyncInline,
            value_command([](const surface::CommandArgs&, const surface::AppHandle&) {
              return write_hdr_display_state(get_windows_hdr_display_state());
            }));
  table.add("dolby_vision_sdk_status", CommandMode::SyncInline,
            value_command([](const surface::CommandArgs&, const surface::AppHandle&) {
              return write_dolby_vision_sdk_status(dolby_vision_sdk_status());
            }));
  table.add("check_nvidia_gpu", CommandMode::Sync, value_command([](const surface::CommandArgs&, const surface::AppHandle&) {
              return Json(gpu::check_nvidia_gpu());
            }));
  table.add("get_inference_backend", CommandMode::Sync,
            value_command([](const surface::CommandArgs&, const surface::AppHandle&) {
              // Runs the GPU check again instead of relying on an earlier check_nvidia_gpu call,
              // so the page may ask for the two in either order.
              return Json(inference_backend(gpu::check_nvidia_gpu()));
            }));
  table.add("get_app_dir", CommandMode::Sync, value_command([](const surface::CommandArgs&, const surface::AppHandle&) {
              return Json(get_app_dir());
            }));
  table.add("start_stats_monitoring", CommandMode::Sync,
            value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              // The callback is handed to the monitor and may run after this command has returned,
              // so it captures a pointer to the bus and not the handle, which is only a parameter
              // here. The bus must therefore outlive the monitoring.
              runtime::EventBus* events = &app.events;
              app.services.stats.start([events](const OrderedJson& payload) { events->emit("processing-stats", payload); });
              // Answers null: the figures themselves arrive as "processing-stats" events.
              return Json(nullptr);
            }));
  table.add("stop_stats_monitoring", CommandMode::Sync,
            value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              app.services.stats.stop();
              return Json(nullptr);
            }));
}

}  // namespace tavro::system

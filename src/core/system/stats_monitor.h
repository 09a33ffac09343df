// The statistics monitor: while the flag `stats_monitor_running` is set, one thread samples
// processor and GPU load, temperatures and GPU memory about once a second and emits each sample
// as "processing-stats". Diagnostics go to standard error with the prefix "[Monitoring] ".
//
// Every start that finds the flag cleared begins a new run with its own number. A thread only
// keeps going, and only emits, while its run is the current one, so a start that follows a stop
// before the previous thread has noticed it still leaves exactly one emitting thread.
#pragma once

#include "base/runtime/poisonable_mutex.h"
#include "base/runtime/event_bus.h"
#include "platform/gpu/nvml.h"
#include "platform/system_info/sensors.h"
#include "types/system_stats.h"

#include "base/json/json_types.h"
#include <tl/expected.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavro::system {

// The "processing-stats" payload and its writer (readings in their shortest form, null for a
// reading that is not a finite number).
using types::CpuStats;
using types::GpuStats;
using types::SystemStats;
using types::write_system_stats;

// Mean of the processors' usage, rounded to a whole number (halves away from zero).
float mean_cpu_usage(const std::vector<float>& usages);
// Mean of the sensors that look like processor sensors and read above 0; 0 when none does.
float cpu_temperature(const std::vector<system_info::Sensor>& sensors);
// The first sensor labelled like a GPU sensor; 0 when none is.
float gpu_sensor_temperature(const std::vector<system_info::Sensor>& sensors);

// One reading of GPU 0; a figure that could not be read is missing.
struct GpuSample {
  std::optional<unsigned> usage;
  std::optional<unsigned> temperature;
  std::optional<gpu::NvmlMemory> memory;
};

// What the monitor thread reads. It is created by the thread at its start and destroyed when the
// thread ends.
class StatsSources {
 public:
  virtual ~StatsSources() = default;
  virtual std::size_t cpu_count() const = 0;
  // Refreshes the processors' usage and answers it per logical processor.
  virtual std::vector<float> refresh_cpu_usage() = 0;
  virtual void refresh_sensors() = 0;
  virtual const std::vector<system_info::Sensor>& sensors() const = 0;
  // Nothing when NVML is usable, else why it is not.
  virtual std::optional<std::string> gpu_unavailable() const = 0;
  // GPU 0 through NVML; the error when its handle cannot be had.
  virtual tl::expected<GpuSample, std::string> read_gpu() = 0;
};

// The machine's processors (/proc), sensors (/sys) and NVML.
std::unique_ptr<StatsSources> machine_stats_sources();

struct StatsMonitorHooks {
  std::function<std::unique_ptr<StatsSources>()> sources = machine_stats_sources;
  // One diagnostic line.
  std::function<void(std::string_view)> diagnostic;
  // Starts a thread running the body (the application's runtime gives a dedicated one); throws
  // when the system refuses a thread. Unset: the monitor starts its own and joins them when it
  // is destroyed.
  std::function<void(std::function<void()>)> start_thread;
  // Replaces the thread's waits (warm-up and between ticks); real waits when unset. Real waits
  // end early when the monitor is stopped or restarted.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Receives each "processing-stats" payload, its members in their written order.
using StatsEmitter = std::function<void(const nlohmann::ordered_json& payload)>;

class StatsMonitor {
 public:
  explicit StatsMonitor(StatsMonitorHooks hooks = {});
  // Stops the monitor and joins the threads it started itself.
  ~StatsMonitor();
  StatsMonitor(const StatsMonitor&) = delete;
  StatsMonitor& operator=(const StatsMonitor&) = delete;

  // start_stats_monitoring: sets the flag and starts a thread when it was clear. Throws
  // SystemError with the poisoned-lock text, or when no thread can be started (the flag
  // is then cleared again so that a later start can try anew).
  void start(StatsEmitter emit);
  // stop_stats_monitoring: clears the flag. Throws SystemError with the poisoned-lock text.
  void stop();

  bool running();
  runtime::PoisonableMutex& flag_lock() { return flag_.mutex(); }
  // Threads started and not yet ended.
  std::size_t live_threads() const;
  bool wait_for_live_threads(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void run(std::uint64_t run_number, StatsEmitter emit);
  // False when the flag is clear, the lock is poisoned or a newer run began.
  bool keep_running(std::uint64_t run_number, bool& poisoned);
  void pause(std::uint64_t run_number, std::chrono::milliseconds duration);
  void wake();
  void thread_ended();
  void diag(std::string_view line) const;

  StatsMonitorHooks hooks_;
  runtime::Poisonable<bool> flag_{false};          // stats_monitor_running
  std::atomic<std::uint64_t> current_run_{0};
  std::mutex emit_mutex_;                 // one emission at a time, checked against the current run
  std::mutex wake_mutex_;
  std::condition_variable wake_cv_;
  std::uint64_t wake_epoch_ = 0;
  mutable std::mutex threads_mutex_;
  mutable std::condition_variable threads_cv_;
  std::size_t live_threads_ = 0;
  std::mutex own_threads_mutex_;
  std::vector<std::thread> own_threads_;
};

}  // namespace tavro::system

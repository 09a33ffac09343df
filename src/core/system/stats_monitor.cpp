/*
 * Runs the sampling loop on its own thread and turns raw readings into one payload per tick. A
 * start takes a new run number under the flag lock and hands the loop to a thread; the loop
 * rechecks flag and number before each sample, and the number again before emitting. Stopping
 * clears the flag and wakes the thread from its wait. The count of live threads goes up before a
 * launch and down when the loop ends, which lets the destructor wait for threads it cannot join
 * itself.
 */
#include "core/system/stats_monitor.h"

#include "base/text/ascii.h"
#include "platform/system_info/os_text.h"
#include "core/system/system_error.h"

#include <cmath>
#include <thread>

namespace tavro::system {

namespace {

constexpr const char* kPoisoned = "poisoned lock: another task failed inside";
constexpr std::chrono::milliseconds kWarmUp{500};
constexpr std::chrono::milliseconds kTick{1000};

bool contains_any(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

}  // namespace

float mean_cpu_usage(const std::vector<float>& usages) {
  // Avoids dividing by zero, which would give NaN. For 10, 20 and 25 the sum 55 over 3 is 18.33,
  // which rounds to 18.
  if (usages.empty()) return 0;
  float sum = 0;
  for (float u : usages) sum += u;
  return std::round(sum / static_cast<float>(usages.size()));
}

float cpu_temperature(const std::vector<system_info::Sensor>& sensors) {
  float sum = 0;
  std::size_t n = 0;
  for (const auto& s : sensors) {
    // Readings of 0 or below are left out so that they don't pull the mean down: 60, 0 and 50 give
    // 55. The words match anywhere in the lowercased label, so "Package id 0" counts.
    if (s.celsius > 0 &&
        contains_any(text::ascii_lower(s.label), {"cpu", "core", "package", "composite", "soc", "tdie", "tdev", "pmu"})) {
      sum += s.celsius;
      ++n;
    }
  }
  return n ? sum / static_cast<float>(n) : 0.0f;
}

float gpu_sensor_temperature(const std::vector<system_info::Sensor>& sensors) {
  // List order decides between several matches, and unlike the processor mean a reading of 0 or
  // below is returned as it is.
  for (const auto& s : sensors)
    if (contains_any(text::ascii_lower(s.label), {"gpu", "graphics"})) return s.celsius;
  return 0;
}

StatsMonitor::StatsMonitor(StatsMonitorHooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.diagnostic) hooks_.diagnostic = system_info::stderr_line;
  if (!hooks_.start_thread)
    hooks_.start_thread = [this](std::function<void()> body) {
      std::lock_guard lock(own_threads_mutex_);
      own_threads_.emplace_back(std::move(body));
    };
}

StatsMonitor::~StatsMonitor() {
  try {
    stop();
  } catch (const std::exception&) {
    current_run_++;  // a poisoned flag: a newer run number still ends every thread
    wake();
  }
  // Threads started through the hook use this monitor until they end.
  wait_for_live_threads(0, std::chrono::seconds(10));
  std::lock_guard lock(own_threads_mutex_);
  for (auto& t : own_threads_)
    if (t.joinable()) t.join();
}

void StatsMonitor::diag(std::string_view line) const { hooks_.diagnostic(line); }

void StatsMonitor::start(StatsEmitter emit) {
  std::uint64_t run_number;
  {
    auto guard = flag_.mutex().lock();
    if (guard.poisoned()) throw SystemError(kPoisoned);
    // A start during a running monitor does nothing: its emitter is dropped and the first one
    // stays in use.
    if (flag_.unsafe_value()) return;
    flag_.unsafe_value() = true;
    // Raised while the flag lock is held, so keep_running cannot see the new flag together with
    // the old number. If run 1 is stopped and started again at once, its thread finds number 2 and
    // ends, although the flag is set again.
    run_number = ++current_run_;
  }
  // A thread of an earlier run may be waiting out its tick: let it see that it was replaced.
  wake();
  diag("[Monitoring] Starting stats monitoring thread...");
  {
    // Counted before the launch, because the new thread may end and lower the count before
    // start_thread returns. A failed launch takes the count back through thread_ended.
    std::lock_guard lock(threads_mutex_);
    ++live_threads_;
  }
  try {
    hooks_.start_thread([this, run_number, emit = std::move(emit)] { run(run_number, emit); });
  } catch (const std::exception& e) {
    thread_ended();
    {
      auto guard = flag_.mutex().lock();
      // By now a stop and another start may have begun a newer run, whose flag must stay set; only
      // the run that failed may clear its own.
      if (!guard.poisoned() && current_run_.load() == run_number) flag_.unsafe_value() = false;
    }
    throw SystemError(std::string("Failed to start stats monitoring thread: ") + e.what());
  }
}

void StatsMonitor::stop() {
  {
    auto guard = flag_.mutex().lock();
    if (guard.poisoned()) throw SystemError(kPoisoned);
    flag_.unsafe_value() = false;
  }
  wake();
}

// Answers the flag even when the lock is poisoned, where start and stop would throw.
bool StatsMonitor::running() {
  auto guard = flag_.mutex().lock();
  return flag_.unsafe_value();
}

std::size_t StatsMonitor::live_threads() const {
  std::lock_guard lock(threads_mutex_);
  return live_threads_;
}

bool StatsMonitor::wait_for_live_threads(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(threads_mutex_);
  return threads_cv_.wait_for(lock, timeout, [&] { return live_threads_ == count; });
}

void StatsMonitor::thread_ended() {
  std::lock_guard lock(threads_mutex_);
  --live_threads_;
  // Notifies with the lock still held, so that a destructor waiting for zero cannot return and
  // destroy the condition variable while this call is still using it.
  threads_cv_.notify_all();
}

void StatsMonitor::wake() {
  {
    std::lock_guard lock(wake_mutex_);
    ++wake_epoch_;
  }
  wake_cv_.notify_all();
}

void StatsMonitor::pause(std::uint64_t run_number, std::chrono::milliseconds duration) {
  if (hooks_.sleep) {
    hooks_.sleep(duration);
    return;
  }
  std::unique_lock lock(wake_mutex_);
  // The wait ends early only when the epoch moves on from the value read here, so a spurious
  // wakeup does not shorten a tick.
  std::uint64_t epoch = wake_epoch_;
  wake_cv_.wait_for(lock, duration, [&] { return wake_epoch_ != epoch; });
}

bool StatsMonitor::keep_running(std::uint64_t run_number, bool& poisoned) {
  auto guard = flag_.mutex().lock();
  // Reported apart from the result because the loop writes its stopping line only for an ordinary
  // end, not for a poisoned lock.
  poisoned = guard.poisoned();
  return !poisoned && flag_.unsafe_value() && current_run_.load() == run_number;
}

void StatsMonitor::run(std::uint64_t run_number, StatsEmitter emit) {
  // Declared before the sources and so destroyed after them: the thread counts as ended only once
  // its sources have been released.
  struct EndMark {
    StatsMonitor* self;
    ~EndMark() { self->thread_ended(); }
  } end_mark{this};

  std::unique_ptr<StatsSources> sources = hooks_.sources();
  const std::size_t cores = sources->cpu_count();
  const std::optional<std::string> gpu_missing = sources->gpu_unavailable();
  if (!gpu_missing) {
    diag("[Monitoring] NVML initialized successfully");
  } else {
    diag("[Monitoring] NVML initialization failed (no NVIDIA GPU or drivers): " + *gpu_missing);
    diag("[Monitoring] GPU stats will show 0");
  }
  diag("[Monitoring] System initialized, CPU count: " + std::to_string(cores));

  // The result is dropped. This refresh gives the sampler an earlier reading, half a second before
  // the first usage that is emitted.
  sources->refresh_cpu_usage();
  pause(run_number, kWarmUp);

  std::uint64_t tick = 0;
  float cpu_temp = 0;
  GpuStats gpu;
  while (true) {
    bool poisoned = false;
    if (!keep_running(run_number, poisoned)) {
      if (!poisoned) diag("[Monitoring] Stopping monitoring thread");
      return;
    }
    SystemStats stats;
    stats.cpu.usage = mean_cpu_usage(sources->refresh_cpu_usage());
    // Sensors are read on ticks 0, 3, 6 and the GPU on ticks 0, 2, 4. Tick 0 reads both, so the
    // first payload is complete, and tick 1 repeats the kept values.
    if (tick % 3 == 0) {
      sources->refresh_sensors();
      cpu_temp = cpu_temperature(sources->sensors());
    }
    if (tick % 2 == 0) {
      // Starting from defaults keeps a failed reading from repeating old figures. Without NVML the
      // temperature comes from the last sensor refresh, so tick 2 uses the list from tick 0 and
      // tick 4 the one from tick 3.
      gpu = GpuStats{};
      if (gpu_missing) {
        gpu.temperature = gpu_sensor_temperature(sources->sensors());
      } else if (auto sample = sources->read_gpu(); !sample) {
        diag("[Monitoring] Failed to get GPU device: " + sample.error());
      } else {
        gpu.usage = static_cast<float>(sample->usage.value_or(0));
        gpu.temperature = static_cast<float>(sample->temperature.value_or(0));
        if (sample->memory) {
          // Bytes become whole GiB, rounded down: 12,884,901,888 bytes give 12, and anything under
          // 1 GiB gives 0.
          gpu.memory_used = sample->memory->used >> 30;
          gpu.memory_total = sample->memory->total >> 30;
        }
      }
    }
    stats.cpu.temperature = cpu_temp;
    stats.cpu.cores = cores;
    stats.gpu = gpu;
    {
      // A newer run owns the event stream from its start on; this thread then only ends.
      std::lock_guard lock(emit_mutex_);
      if (current_run_.load() == run_number) {
        // An emitter that throws a standard exception costs one sample; the loop logs it and goes
        // on.
        try {
          emit(write_system_stats(stats));
        } catch (const std::exception& e) {
          diag(std::string("[Monitoring] Failed to emit stats: ") + e.what());
        }
      }
    }
    pause(run_number, kTick);
    if (tick != UINT64_MAX) ++tick;
  }
}

}  // namespace tavro::system

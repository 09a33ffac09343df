/*
 * Checks the figure helpers behind the stats payload, then the StatsMonitor thread that emits it.
 * Most monitor tests pass counted readings and a recorded sleep through StatsMonitorHooks, so a
 * run of many ticks takes almost no time and its log, events and counts can be compared exactly.
 * The emit callback runs on the monitor's thread and often ends the run itself by calling stop. A
 * test then waits for the live thread count to reach zero before it reads what that thread wrote
 * or lets its locals go.
 */
#include "base/runtime/async_runtime.h"
#include "core/system/stats_monitor.h"
#include "core/system/system_error.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

namespace tavro {
namespace {

using system::GpuSample;
using system::StatsMonitor;
using system::StatsMonitorHooks;
using system::StatsSources;
using system_info::Sensor;
using Json = nlohmann::json;
using namespace std::chrono_literals;

TEST(SystemStatsFigures, CpuUsageIsTheRoundedMean) {
  // 105 / 4 is 26.25 and rounds down to 26. An empty list gives 0, not a division by zero.
  EXPECT_EQ(system::mean_cpu_usage({10, 20, 35, 40}), 26.0f);
  // 106 / 4 is 26.5 and must give 27, so a half rounds up here and not to the even neighbour 26.
  EXPECT_EQ(system::mean_cpu_usage({10, 20, 35, 41}), 27.0f);
  EXPECT_EQ(system::mean_cpu_usage({}), 0.0f);
}

TEST(SystemStatsFigures, TemperaturesFromSensorLabels) {
  // The expected CPU figure of 50 is the mean of 60 (coretemp) and 40 (nvme Composite). The
  // acpitz, amdgpu and i915 readings stay out of it.
  std::vector<Sensor> sensors = {{"coretemp Package id 0", 60}, {"nvme Composite", 40}, {"k10temp Tdie", 0},
                                 {"acpitz", 90},                {"amdgpu edge", 55},     {"i915 Graphics", 70}};
  EXPECT_FLOAT_EQ(system::cpu_temperature(sensors), 50.0f);  // Tdie reads 0 and is left out
  // Both labels match but read 0, so nothing is left to average and the answer is 0.
  EXPECT_FLOAT_EQ(system::cpu_temperature({{"CPU", 0}, {"core 1", 0}}), 0.0f);
  // The i915 reading of 70 does not count: a mean of the two would be 62.5.
  EXPECT_FLOAT_EQ(system::gpu_sensor_temperature(sensors), 55.0f);  // "amdgpu" holds "gpu"
  EXPECT_FLOAT_EQ(system::gpu_sensor_temperature({{"acpitz", 30}}), 0.0f);
}

TEST(SystemStatsFigures, PayloadKeysInOrder) {
  // The float fields are written with a decimal point even when whole (26.0), while cores and the
  // memory figures are written as integers.
  system::SystemStats s{{26, 51.5f, 8}, {37, 64, 1, 12}};
  EXPECT_EQ(system::write_system_stats(s).dump(),
            R"({"cpu":{"usage":26.0,"temperature":51.5,"cores":8},)"
            R"("gpu":{"usage":37.0,"temperature":64.0,"memory_used":1,"memory_total":12}})");
  // A 32-bit reading is written as the reading it is, not as its nearest double (45.70000076293945).
  system::SystemStats mean{{3, 45.7f, 4}, {0, 0, 0, 0}};
  EXPECT_EQ(system::write_system_stats(mean)["cpu"]["temperature"].dump(), "45.7");
}

// Readings that count how often each source is asked.
struct CountingSources final : StatsSources {
  // Kept outside the sources object, which the monitor owns and drops, so a test can still read
  // the counts after the thread has ended. They are atomic because the monitor's thread raises
  // them.
  struct Counts {
    std::atomic<int> cpu{0}, sensors{0}, gpu{0};
  };
  // Holds the counts by reference, so they must outlive the monitor's thread.
  CountingSources(Counts& counts, std::optional<std::string> gpu_missing, bool device_fails)
      : counts_(counts), gpu_missing_(std::move(gpu_missing)), device_fails_(device_fails) {}
  std::size_t cpu_count() const override { return 4; }
  // The mean of these is 26.5, which the payload shows as 27.0.
  std::vector<float> refresh_cpu_usage() override {
    ++counts_.cpu;
    return {10, 20, 35, 41};
  }
  // Both readings rise by one per refresh, so a payload tells which refresh it came from: the
  // first gives 41 and 51, the second 42 and 52.
  void refresh_sensors() override {
    int n = ++counts_.sensors;
    sensors_ = {{"coretemp Core 0", 40.0f + static_cast<float>(n)}, {"amdgpu edge", 50.0f + static_cast<float>(n)}};
  }
  const std::vector<Sensor>& sensors() const override { return sensors_; }
  // An empty optional means NVML can be used; a text is the reason why it can't.
  std::optional<std::string> gpu_unavailable() const override { return gpu_missing_; }
  // The count goes up before the failure is returned, so failed reads are counted too.
  tl::expected<GpuSample, std::string> read_gpu() override {
    ++counts_.gpu;
    if (device_fails_) return tl::unexpected(std::string("no device 0"));
    // 12 GiB total, 1.5 GiB used; the temperature reading fails.
    return GpuSample{37 + counts_.gpu.load(), std::nullopt, gpu::NvmlMemory{12ull << 30, 0, 3ull << 29}};
  }
  Counts& counts_;
  std::optional<std::string> gpu_missing_;
  bool device_fails_;
  std::vector<Sensor> sensors_;
};

// A monitor on counting readings whose waits take no time: each wait is recorded on a virtual
// clock, and the run is stopped once `ticks` events were emitted.
struct VirtualRun {
  // The hooks capture this, so the object must stay where it was built. The mutex, log and events
  // are declared after the monitor and destroyed before it, so the monitor's thread must have
  // ended by then; run() waits for that.
  explicit VirtualRun(int ticks, std::optional<std::string> gpu_missing = std::nullopt, bool device_fails = false,
                      bool emit_fails = false)
      : monitor(hooks(gpu_missing, device_fails)), ticks_(ticks), emit_fails_(emit_fails) {}

  StatsMonitorHooks hooks(std::optional<std::string> gpu_missing, bool device_fails) {
    StatsMonitorHooks h;
    // Builds a new sources object per call, while the counts are shared through the reference.
    h.sources = [this, gpu_missing, device_fails] {
      return std::make_unique<CountingSources>(counts, gpu_missing, device_fails);
    };
    h.diagnostic = [this](std::string_view line) {
      std::lock_guard lock(mutex);
      log.push_back("diag " + std::string(line));
    };
    // Returns at once and pays no heed to a stop, so the wait after the last event still shows up
    // in the log.
    h.sleep = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(mutex);
      clock += d;
      log.push_back("sleep " + std::to_string(d.count()));
    };
    return h;
  }

  void run() {
    // The callback holds the mutex that the diagnostic and sleep hooks also lock, so stop must
    // neither call those hooks on this thread nor wait for the thread to end.
    monitor.start([this](const Json& payload) {
      std::lock_guard lock(mutex);
      log.push_back("emit at " + std::to_string(clock.count()));
      events.push_back(payload);
      // Stop comes before the throw below, so a run whose emits fail still ends.
      if (static_cast<int>(events.size()) == ticks_) monitor.stop();
      if (emit_fails_) throw std::runtime_error("window gone");
    });
    // Once no thread is live, the log and events can be read without the lock. This needs start to
    // count its thread before it returns, or the wait could end too early.
    ASSERT_TRUE(monitor.wait_for_live_threads(0, 10s));
  }

  // Takes no lock, so call it after the monitor's thread has ended.
  std::vector<std::string> lines_starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  CountingSources::Counts counts;
  StatsMonitor monitor;
  std::mutex mutex;
  // Advanced by the sleep hook alone: 500 for the warm-up and 1000 per tick, so event n, counted
  // from 0, is emitted at 500 + 1000 * n.
  std::chrono::milliseconds clock{0};
  std::vector<std::string> log;
  std::vector<Json> events;
  int ticks_;
  bool emit_fails_;
};

TEST(SystemStatsMonitor, WarmUpThenOneEventPerSecondUntilStopped) {
  VirtualRun run(4);
  run.run();
  // The fourth event calls stop, yet one more "sleep 1000" follows before the closing line: the
  // thread notices the stop after the tick's wait, not in the middle of the tick.
  EXPECT_EQ(run.log, (std::vector<std::string>{
                         "diag [Monitoring] Starting stats monitoring thread...",
                         "diag [Monitoring] NVML initialized successfully",
                         "diag [Monitoring] System initialized, CPU count: 4",
                         "sleep 500",
                         "emit at 500",
                         "sleep 1000",
                         "emit at 1500",
                         "sleep 1000",
                         "emit at 2500",
                         "sleep 1000",
                         "emit at 3500",
                         "sleep 1000",
                         "diag [Monitoring] Stopping monitoring thread",
                     }));
  EXPECT_FALSE(run.monitor.running());
}

TEST(SystemStatsMonitor, SensorsEveryThirdTickAndGpuEveryOtherTick) {
  VirtualRun run(7);
  run.run();
  EXPECT_EQ(run.counts.cpu.load(), 1 + 7);  // the warm-up refresh, then one per tick
  EXPECT_EQ(run.counts.sensors.load(), 3);  // ticks 0, 3, 6
  EXPECT_EQ(run.counts.gpu.load(), 4);      // ticks 0, 2, 4, 6
  const auto& e = run.events;
  ASSERT_EQ(e.size(), 7u);
  // From the first reads: usage 26.5 rounds to 27, CPU temperature is 40 + 1 and GPU usage is 37 +
  // 1. The GPU temperature stays 0 although a sensor reads 51, because the sensor does not stand
  // in when NVML is available.
  EXPECT_EQ(e[0], Json::parse(R"({"cpu":{"usage":27.0,"temperature":41.0,"cores":4},)"
                              R"("gpu":{"usage":38.0,"temperature":0.0,"memory_used":1,"memory_total":12}})"));
  EXPECT_EQ(e[1], e[0]);  // odd tick: GPU figures carried, CPU temperature carried
  EXPECT_EQ(e[2]["cpu"]["temperature"], 41.0);
  // Tick 2 makes the second GPU read, 37 + 2, while the CPU temperature above is still the one
  // from tick 0.
  EXPECT_EQ(e[2]["gpu"]["usage"], 39.0);
  // Tick 3 is the second sensor refresh, 40 + 2; tick 6 is the third.
  EXPECT_EQ(e[3]["cpu"]["temperature"], 42.0);
  EXPECT_EQ(e[6]["cpu"]["temperature"], 43.0);
  EXPECT_EQ(e[6]["gpu"]["usage"], 41.0);
}

TEST(SystemStatsMonitor, WithoutNvmlTheGpuTemperatureComesFromASensor) {
  VirtualRun run(2, std::string("could not load libnvidia-ml.so.1"));
  run.run();
  // Comparing the whole list also proves that the "initialized successfully" line was not written.
  EXPECT_EQ(run.lines_starting("diag [Monitoring] NVML"),
            (std::vector<std::string>{
                "diag [Monitoring] NVML initialization failed (no NVIDIA GPU or drivers): could not load libnvidia-ml.so.1"}));
  EXPECT_EQ(run.lines_starting("diag [Monitoring] GPU stats").size(), 1u);
  EXPECT_EQ(run.counts.gpu.load(), 0);
  // The first sensor refresh puts "amdgpu edge" at 50 + 1. Usage and memory have no such
  // substitute and stay 0.
  EXPECT_EQ(run.events[0]["gpu"], Json::parse(R"({"usage":0.0,"temperature":51.0,"memory_used":0,"memory_total":0})"));
}

TEST(SystemStatsMonitor, MissingDeviceIsReportedEveryOtherTickAndEmitFailuresAreSurvived) {
  VirtualRun run(3, std::nullopt, /*device_fails=*/true, /*emit_fails=*/true);
  run.run();
  // Of the three ticks, 0 and 2 read the GPU, which makes two reports. Emit throws on all three,
  // so a thrown error must not end the thread.
  EXPECT_EQ(run.lines_starting("diag [Monitoring] Failed to get GPU device: no device 0").size(), 2u);
  EXPECT_EQ(run.lines_starting("diag [Monitoring] Failed to emit stats: window gone").size(), 3u);
  EXPECT_EQ(run.events[0]["gpu"]["memory_total"], 0);
}

TEST(SystemStatsMonitor, PoisonedFlagRefusesBothCommands) {
  // No thread is meant to start here, so the hooks for sources, thread start and sleep are left
  // empty.
  StatsMonitor monitor({.sources = {}, .diagnostic = [](std::string_view) {}, .start_thread = {}, .sleep = {}});
  monitor.stop();  // never started
  // Marks the lock as if a holder had failed inside it; from here on start and stop must both
  // throw.
  monitor.flag_lock().poison();
  for (auto op : {0, 1}) {
    try {
      // 0 calls start and 1 calls stop. Reaching FAIL means that the call did not throw.
      op ? monitor.stop() : monitor.start([](const Json&) {});
      FAIL();
    } catch (const system::SystemError& e) {
      EXPECT_STREQ(e.what(), "poisoned lock: another task failed inside");
    }
  }
  EXPECT_EQ(monitor.live_threads(), 0u);
}

TEST(SystemStatsMonitor, AFailedThreadStartLeavesTheMonitorStartable) {
  CountingSources::Counts counts;
  std::atomic<bool> refuse{true};
  // Declared before the monitor, so it is destroyed after it and can still carry the monitor's
  // thread.
  runtime::AsyncRuntime runtime(1, 1);
  StatsMonitorHooks hooks;
  hooks.sources = [&] { return std::make_unique<CountingSources>(counts, std::nullopt, false); };
  hooks.diagnostic = [](std::string_view) {};
  hooks.start_thread = [&](std::function<void()> body) {
    // The same kind of error std::thread throws when the system can't give it a thread.
    if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    runtime.start_thread("stats-test", std::move(body));
  };
  StatsMonitor monitor(hooks);
  try {
    monitor.start([](const Json&) {});
    FAIL();
  } catch (const system::SystemError& e) {
    // Just the prefix is compared, since the rest is the system's own error text.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to start stats monitoring thread: ", 0), 0u);
  }
  // A failed start has to undo both the flag and the count. With the flag left set, the next start
  // would be taken for a second start and do nothing.
  EXPECT_FALSE(monitor.running());
  EXPECT_EQ(monitor.live_threads(), 0u);

  refuse = false;
  std::promise<void> first_event;
  // Setting a promise twice throws, and more than one event may arrive before the stop.
  std::atomic<bool> seen{false};
  monitor.start([&](const Json&) {
    if (!seen.exchange(true)) first_event.set_value();
  });
  EXPECT_EQ(first_event.get_future().wait_for(10s), std::future_status::ready);
  monitor.stop();
  // The callbacks refer to locals of this test, so the thread must be gone before they are.
  EXPECT_TRUE(monitor.wait_for_live_threads(0, 10s));
}

// A stop and a start that come while the old thread is still inside its tick: the old thread
// must not emit again once the new run has begun, and must end.
TEST(SystemStatsMonitor, StopThenStartWithinOneTickLeavesOneEmittingThread) {
  CountingSources::Counts counts;
  std::mutex mutex;
  std::condition_variable cv;
  // A default id stands for "no thread yet"; the first emission fills it in.
  std::thread::id first_thread;
  bool release_first = false;
  bool first_waiting = false;
  std::vector<std::pair<std::thread::id, int>> emitted;  // thread, run

  StatsMonitorHooks hooks;
  hooks.sources = [&] { return std::make_unique<CountingSources>(counts, std::nullopt, false); };
  hooks.diagnostic = [](std::string_view) {};
  // Parks the first thread in its 1000 ms wait. Its 500 ms warm-up passes through, since
  // first_thread is not yet set at that point. Other waits are cut to 1 ms so that the new run
  // emits quickly.
  hooks.sleep = [&](std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    if (std::this_thread::get_id() == first_thread && d == 1000ms) {
      // The first thread's tick wait: held until the test lets it go.
      first_waiting = true;
      cv.notify_all();
      // The wait gives up the mutex, so the new run can still emit while this thread is parked.
      cv.wait(lock, [&] { return release_first; });
      return;
    }
    // Sleeping with the mutex held would block the other thread's emit and the test itself.
    lock.unlock();
    std::this_thread::sleep_for(1ms);
  };
  StatsMonitor monitor(hooks);

  std::atomic<int> run{1};
  auto emit = [&](const Json&) {
    std::lock_guard lock(mutex);
    if (first_thread == std::thread::id()) first_thread = std::this_thread::get_id();
    // Stores the run number current at the time of the emission, which is how a late event from
    // the old thread would give itself away.
    emitted.emplace_back(std::this_thread::get_id(), run.load());
    cv.notify_all();
  };
  monitor.start(emit);
  {
    std::unique_lock lock(mutex);
    // The stop and start below must come while the old thread is inside its tick, so wait until it
    // is parked there.
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return first_waiting; }));
  }
  monitor.stop();
  // Set between stop and the second start: an event from the old thread after this point would
  // carry 2 and fail the check below.
  run = 2;
  monitor.start(emit);
  {
    // The new run emits several times while the old thread still sits in its tick.
    std::unique_lock lock(mutex);
    // One event is from the old thread, so four mean that the new run has emitted at least three.
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return emitted.size() >= 4; }));
    EXPECT_EQ(monitor.live_threads(), 2u);
    release_first = true;
    cv.notify_all();
  }
  // The new run goes on, so a count of 1 means that the old thread ended by itself once released.
  ASSERT_TRUE(monitor.wait_for_live_threads(1, 10s));
  monitor.stop();
  ASSERT_TRUE(monitor.wait_for_live_threads(0, 10s));

  std::lock_guard lock(mutex);
  ASSERT_EQ(emitted.front().first, first_thread);
  std::size_t from_first = 0;
  for (const auto& [thread, run_number] : emitted) {
    if (thread == first_thread) {
      ++from_first;
      EXPECT_EQ(run_number, 1) << "the replaced thread emitted after the new start";
    }
  }
  // It was parked right after its first event, so a second one could only have come after the
  // restart.
  EXPECT_EQ(from_first, 1u);
}

TEST(SystemStatsMonitor, SecondStartWhileRunningChangesNothing) {
  VirtualRun run(3);
  run.monitor.start([&](const Json&) {
    std::lock_guard lock(run.mutex);
    run.events.push_back(Json());
    // Called from inside the first event with run.mutex held. A start that went ahead would write
    // its "Starting" line through the diagnostic hook, which locks that same mutex.
    if (run.events.size() == 1) run.monitor.start([](const Json&) { ADD_FAILURE() << "second emitter"; });
    if (run.events.size() == 3) run.monitor.stop();
  });
  ASSERT_TRUE(run.monitor.wait_for_live_threads(0, 10s));
  EXPECT_EQ(run.lines_starting("diag [Monitoring] Starting").size(), 1u);
  EXPECT_EQ(run.events.size(), 3u);
}

TEST(SystemStatsMonitor, StopEndsAThreadInItsRealWait) {
  CountingSources::Counts counts;
  // No sleep hook is set, so the monitor uses its own wait, which stop has to end.
  StatsMonitorHooks hooks;
  hooks.sources = [&] { return std::make_unique<CountingSources>(counts, std::nullopt, false); };
  hooks.diagnostic = [](std::string_view) {};
  StatsMonitor monitor(hooks);
  std::promise<void> first;
  std::atomic<int> events{0};
  monitor.start([&](const Json&) {
    if (events++ == 0) first.set_value();
  });
  ASSERT_EQ(first.get_future().wait_for(10s), std::future_status::ready);
  monitor.stop();
  int at_stop = events.load();
  ASSERT_TRUE(monitor.wait_for_live_threads(0, 10s));
  // A tick already under way when stop was called may still emit once.
  EXPECT_LE(events.load(), at_stop + 1);
}

}  // namespace
}  // namespace tavro

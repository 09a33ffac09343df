/*
 * Gives the monitor thread its live readings: a processor usage sampler, a cached sensor list and
 * an NVML session kept for the object's whole life. The constructor reads the sensors once and
 * tries to open NVML; that attempt is not repeated, so its result holds until the object is
 * destroyed.
 */
#include "core/system/stats_monitor.h"
#include "platform/system_info/cpu_usage.h"

namespace tavro::system {

namespace {

class MachineStatsSources final : public StatsSources {
 public:
  MachineStatsSources() : sensors_(system_info::read_sensors()) {
    auto session = gpu::NvmlSession::open();
    if (session) nvml_ = std::move(*session);
    else nvml_error_ = session.error();
  }

  std::size_t cpu_count() const override { return cpus_.count(); }
  std::vector<float> refresh_cpu_usage() override {
    cpus_.refresh();
    return cpus_.usages();
  }
  void refresh_sensors() override { sensors_ = system_info::read_sensors(); }
  const std::vector<system_info::Sensor>& sensors() const override { return sensors_; }
  std::optional<std::string> gpu_unavailable() const override {
    if (nvml_) return std::nullopt;
    return nvml_error_;
  }

  // Call this only when gpu_unavailable answered nothing, since nvml_ is null otherwise. Only a
  // missing device fails the whole reading; a figure that cannot be read stays empty beside the
  // others.
  tl::expected<GpuSample, std::string> read_gpu() override {
    auto device = nvml_->device(0);
    if (!device) return tl::unexpected(device.error());
    GpuSample s;
    if (auto u = nvml_->utilization(*device)) s.usage = u->gpu;
    if (auto t = nvml_->temperature(*device)) s.temperature = *t;
    if (auto m = nvml_->memory(*device)) s.memory = *m;
    return s;
  }

 private:
  system_info::CpuUsageSampler cpus_;
  std::vector<system_info::Sensor> sensors_;
  std::unique_ptr<gpu::NvmlSession> nvml_;
  std::string nvml_error_;
};

}  // namespace

std::unique_ptr<StatsSources> machine_stats_sources() { return std::make_unique<MachineStatsSources>(); }

}  // namespace tavro::system

// The GPU answer behind "get_capabilities". Asking runs programs (nvidia-smi, system queries), so
// the answer is kept and asked anew at most once per refresh period, on a thread of its own and
// never on the pool that serves the commands: any number of callers share one run.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavro::integration {

class CapabilityProbe : public std::enable_shared_from_this<CapabilityProbe> {
 public:
  using Probe = std::function<bool()>;
  // Runs the body on a new thread; throws std::system_error when none can be started.
  using StartThread = std::function<void(std::function<void()>)>;
  using Done = std::function<void(bool nvidia)>;

  CapabilityProbe(Probe probe, std::chrono::milliseconds refresh) : probe_(std::move(probe)), refresh_(refresh) {}

  // Calls `done` with the answer: at once when one is known (an older one starts a run in the
  // background), else when the run that has been started ends. `done` may run on the probe's thread.
  void get(const StartThread& start, Done done);
  // Blocks until the answer is known (callers that are not on the command pool).
  bool wait(const StartThread& start);
  std::size_t runs() const;

 private:
  void run(const StartThread& start);

  Probe probe_;
  std::chrono::milliseconds refresh_;
  mutable std::mutex mutex_;
  std::optional<bool> value_;
  std::chrono::steady_clock::time_point asked_at_;
  bool running_ = false;
  std::size_t runs_ = 0;
  std::vector<Done> waiting_;
};

}  // namespace tavro::integration

// What the integration service's job runner needs of the processing jobs: run one job of a kind to
// its end, learn the file it wrote, hear of its progress, and stop that job alone.
//
// A body runs on a thread of its own and may wait on child processes. It answers the job's result
// or throws std::exception whose what() is the job's failure text.
#pragma once

#include "types/cain_trt_request.h"
#include "types/restoration_request.h"
#include "types/upscaling_request.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavro::integration {

// The running job as its body sees it.
class JobContext {
 public:
  virtual ~JobContext() = default;
  virtual const std::string& job_id() const = 0;
  // The frame the job's encoder has reached; the job's client hears of it.
  virtual void report_frame(std::uint64_t frame) = 0;
  // How to stop this job alone (end its child processes). Runs at once when a cancel came first;
  // otherwise on the thread that cancels. Throws std::exception with the failure text.
  virtual void on_cancel(std::function<void()> stop) = 0;
  virtual bool cancel_requested() const = 0;
};

struct JobResult {
  std::string completion;                  // the body's completion text ("Upscaling complete")
  std::optional<std::string> output_path;  // the file the job wrote, when the body can tell
};

class IntegrationJobBodies {
 public:
  virtual ~IntegrationJobBodies() = default;
  virtual JobResult run_upscaling(const types::UpscalingRequest& request, JobContext& job) = 0;
  virtual JobResult run_interpolation(const types::CainTrtRequest& request, JobContext& job) = 0;
  virtual JobResult run_restoration(const types::RestorationRequest& request, JobContext& job) = 0;
};

}  // namespace tavro::integration

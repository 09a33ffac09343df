#include "commands/integration/system_job_bodies.h"

#include "commands/integration/progress_frame.h"
#include "commands/jobs/interpolation_job.h"
#include "commands/jobs/restoration_job.h"
#include "commands/jobs/upscaling_job.h"
#include "commands/preview/pipeline_preview_adapter.h"
#include "platform/process/process_tree.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace tavro::integration {

namespace {

// FFmpeg and ffprobe of one job: tagged with the job's id; after a cancel the job starts none.
class TaggedMediaTools final : public pipeline::MediaTools {
 public:
  TaggedMediaTools(std::shared_ptr<const pipeline::MediaTools> inner, std::string job_id, const JobContext& job)
      : inner_(std::move(inner)), job_id_(std::move(job_id)), job_(job) {}
  process::ChildCommand ffmpeg_command() const override { return tag(inner_->ffmpeg_command()); }
  process::ChildCommand ffprobe_command() const override { return tag(inner_->ffprobe_command()); }

 private:
  process::ChildCommand tag(process::ChildCommand command) const {
    command.env(kJobTagVariable, job_id_);
    // A program that does not exist: the start fails at once and the job ends with that failure.
    if (job_.cancel_requested()) command.set_program("/nonexistent/tavro-cancelled-job");
    return command;
  }
  std::shared_ptr<const pipeline::MediaTools> inner_;
  std::string job_id_;
  const JobContext& job_;
};

// What the job's log lines tell: the output file and the encoder's frames.
class JobLogWatch {
 public:
  explicit JobLogWatch(JobContext& job) : job_(job) {}

  void observe(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind(kOutputLinePrefix, 0) == 0) {
        std::lock_guard lock(mutex_);
        output_ = line.substr(std::char_traits<char>::length(kOutputLinePrefix));
      } else if (line.rfind("[FFmpeg] ", 0) == 0) {
        if (auto frame = parse_ffmpeg_progress_frame(line)) job_.report_frame(*frame);
      }
    }
  }
  std::optional<std::string> output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

 private:
  JobContext& job_;
  std::mutex mutex_;
  std::optional<std::string> output_;
};

template <typename Request, typename Body>
JobResult run_with(const jobs::JobEnvironmentFactory& factory, const shell::AppHandle& app, const Request& request,
                   JobContext& job, Body body) {
  auto watch = std::make_shared<JobLogWatch>(job);
  jobs::JobEnvironment env = *factory(app);
  pipeline::LogFn forward = env.log;
  env.log = [forward, watch](const std::string& line) {
    if (forward) forward(line);
    watch->observe(line);
  };
  env.tools = std::make_shared<TaggedMediaTools>(env.tools, job.job_id(), job);
  // The live preview of this job's runs, when the application has a preview service.
  std::optional<preview::PipelinePreviewAdapter> live_preview;
  if (!env.preview && app.services.preview) {
    live_preview.emplace(*app.services.preview, app);
    env.preview = &*live_preview;
  }
  const std::string job_id = job.job_id();
  job.on_cancel([job_id] { end_tagged_job_processes(job_id); });
  std::string completion = body(env, request);
  return JobResult{std::move(completion), watch->output()};
}

bool has_tag(pid_t pid, const std::string& entry) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string environ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  while (at < environ.size()) {
    std::size_t end = environ.find('\0', at);
    if (end == std::string::npos) end = environ.size();
    if (environ.compare(at, end - at, entry) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

void end_tagged_job_processes(const std::string& job_id) {
  const std::string entry = std::string(kJobTagVariable) + "=" + job_id;
  std::vector<std::string> failures;
  for (const auto& p : process::descendants_of(process::process_snapshot(), ::getpid())) {
    if (p.state == 'Z' || !has_tag(p.pid, entry)) continue;
    auto report = process::kill_process_tree({p.pid, p.start_time});
    failures.insert(failures.end(), report.failures.begin(), report.failures.end());
  }
  if (!failures.empty()) {
    std::string text = "Failed to cancel job: ";
    for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i];
    throw std::runtime_error(text);
  }
}

SystemJobBodies::SystemJobBodies(jobs::JobEnvironmentFactory environment) : environment_(std::move(environment)) {}

JobResult SystemJobBodies::run_upscaling(const shell::AppHandle& app, const types::UpscalingRequest& request,
                                         JobContext& job) {
  return run_with(environment_, app, request, job, &jobs::run_upscaling_job);
}

JobResult SystemJobBodies::run_interpolation(const shell::AppHandle& app, const types::CainTrtRequest& request,
                                             JobContext& job) {
  return run_with(environment_, app, request, job, &jobs::run_interpolation_job);
}

JobResult SystemJobBodies::run_restoration(const shell::AppHandle& app, const types::RestorationRequest& request,
                                           JobContext& job) {
  return run_with(environment_, app, request, job, &jobs::run_restoration_job);
}

}  // namespace tavro::integration

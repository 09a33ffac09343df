#include "core/jobs/job_environment.h"

#include "platform/process/job_group.h"

namespace tavro::jobs {

namespace {

class GroupedMediaTools final : public pipeline::MediaTools {
 public:
  GroupedMediaTools(std::shared_ptr<const pipeline::MediaTools> inner, std::shared_ptr<process::JobGroup> group)
      : inner_(std::move(inner)), group_(std::move(group)) {}
  process::ChildCommand ffmpeg_command() const override { return inner_->ffmpeg_command().join(group_); }
  process::ChildCommand ffprobe_command() const override { return inner_->ffprobe_command().join(group_); }

 private:
  std::shared_ptr<const pipeline::MediaTools> inner_;
  std::shared_ptr<process::JobGroup> group_;
};

}  // namespace

std::shared_ptr<const pipeline::MediaTools> grouped_media_tools(std::shared_ptr<const pipeline::MediaTools> tools,
                                                               std::shared_ptr<process::JobGroup> group) {
  return std::make_shared<GroupedMediaTools>(std::move(tools), std::move(group));
}

pipeline::PipelineServices JobEnvironment::pipeline_services() const {
  pipeline::PipelineServices services{log, *host, *tools, *pipelines, *output_reservations, preview};
  services.warm_runners = warm_runners;
  services.run_files = run_files;
  services.partial_outputs = partial_outputs;
  services.adapter_for = adapter_for;
  services.retry_second = retry_second;
  services.group = group;
  services.keep_existing_outputs = keep_existing_outputs;
  return services;
}

void JobEnvironment::send(const std::string& line) const {
  if (!log) return;
  try {
    log(line);
  } catch (...) {
  }
}

}  // namespace tavro::jobs

// The studio commands over the job tests' world (stand-in runtime, Debian's FFmpeg, clips made
// by the test), with the studio's own registries.
#pragma once

#include "commands/jobs/system_job_environment.h"
#include "commands/studio/studio_commands.h"
#include "core/studio/studio_service.h"
#include "jobs_test_support.h"
#include "platform/process/process_tree.h"
#include "platform/process/run_to_completion.h"

#include <unistd.h>

#include <vector>

namespace tavro::studiotest {

using namespace tavro::jobstest;

class StudioTest : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    studio::register_studio_commands(table, [](const surface::AppHandle& handle) {
      auto env = std::make_shared<jobs::JobEnvironment>(*jobs::system_job_environment(handle));
      env->request_prune = [] {};
      env->retry_second = std::chrono::milliseconds(1);
      return env;
    });
    // Every effect step writes as many frames as its input holds, at the clips' rate and size.
    for (const char* s : {"color_fix.py", "chroma_key.py"})
      script(s, {{"frames_per_input_second", 25}, {"fps", "25/1"}, {"width", 64}, {"height", 36}});
  }

  Json segment(const std::string& id, const fs::path& clip, double from, double to, double at,
               std::vector<Json> effects = {}, int track_order = 0) {
    return {{"id", id},
            {"source", {{"clipPath", clip.string()}, {"originalIndex", 0}, {"startTime", from}, {"endTime", to}}},
            {"timeline", {{"start", at}, {"end", at + (to - from)}, {"trackId", "v1"}, {"trackOrder", track_order}}},
            {"resolvedEffects", Json(std::move(effects))}};
  }
  static Json effect(const std::string& id, const std::string& type, int order, Json extra = Json::object()) {
    Json step = {{"type", type}};
    step.update(extra);
    return {{"id", id}, {"order", order}, {"step", step}};
  }
  // Lists are taken as vectors: a braced list of one JSON value would be a copy of that value
  // with one compiler and a one-element array with another.
  static Json plan(std::vector<Json> segments) {
    return {{"version", 1}, {"projectId", "p1"}, {"segments", Json(std::move(segments))}};
  }

  std::vector<Json> stages() {
    std::vector<Json> out;
    for (const auto& t : app.texts("studio-run-stage")) out.push_back(Json::parse(t));
    return out;
  }
  std::vector<std::string> stage_names() {
    std::vector<std::string> out;
    for (const auto& s : stages()) out.push_back(s["stage"]);
    return out;
  }
  fs::path studio_cache() const { return app_data() / ".tavro" / "cache" / "studio"; }
  bool studio_cache_empty() const {
    std::error_code ec;
    return !fs::exists(studio_cache(), ec) || fs::is_empty(studio_cache(), ec);
  }
  // This process's descendants still alive.
  static std::vector<std::string> live_children() {
    std::vector<std::string> out;
    const auto snapshot = process::process_snapshot();
    for (const auto& p : snapshot)
      if (p.pid != ::getpid() && process::descends_from(snapshot, p.pid, ::getpid()))
        out.push_back(p.name + " (" + std::to_string(p.pid) + ")");
    return out;
  }

  studio::StudioService& studio = *app.fresh.studio;
};

// ffprobe's answer for one entry ("format=duration", "stream=width") of the first stream of a kind.
std::string probe_entry(const fs::path& file, const std::string& select, const std::string& entry);

}  // namespace tavro::studiotest

// A stop request during a job: the job's children and theirs end, and the job answers as stopped.
#include "core/pipeline/active_pipelines.h"
#include "jobs_test_support.h"
#include "platform/process/process_tree.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace tavro;
using namespace tavro::jobstest;
using namespace std::chrono_literals;

namespace {

// Polls `done` for up to 20 seconds.
template <typename F>
bool eventually(F done) {
  // Counts sleeps rather than elapsed time, so a slow check stretches the limit. The extra call
  // after the loop catches a change made during the last sleep.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

bool process_gone(pid_t pid) {
  auto info = process::read_process_info(pid);
  // A killed process stays listed as a zombie until its parent collects it. It no longer runs, so
  // state Z counts as gone just like a missing entry.
  return !info || info->state == 'Z';
}

class JobsStop : public JobsTest {
 protected:
  Json request(const fs::path& input) {
    return Json{{"input_file", input.string()}, {"output_dir", "out"},   {"dimensions", {64, 36}},
                {"scale", 2},                   {"engine", "realesrgan"}, {"backend", "tensorrt"},
                {"model", "tinymodel"},         {"ffmpeg_params", "-c:v libx264 -preset ultrafast"},
                {"extension", "mp4"}};
  }
};

}  // namespace

TEST_F(JobsStop, StopDuringARunEndsEveryChildAndTheJobAnswersStopped) {
  model_file("tinymodel.onnx");
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 5, false);
  const fs::path record = root() / "record.json";
  // Hanging after 2 of 50 frames keeps the run open, so the stop always meets live children.
  script("esrgan.py", {{"frames", 50}, {"hang_after_frames", 2}, {"spawn_grandchild", true}, {"record_to", record.string()}});

  // The call blocks until the job ends, so it needs its own thread. A deferred launch would start
  // only at get(), and the wait for the children would time out.
  auto answer = std::async(std::launch::async, [&] { return call("run_upscaling", {{"request", request(input)}}); });
  // Whatever fails below, the run is stopped before the test waits for its answer.
  struct StopOnExit {
    pipeline::RunningPipelines& pipelines;
    // Locals are destroyed in reverse order, so this runs before the future's destructor, which
    // blocks until the job returns. Without it, a failed assertion would leave the test waiting on
    // the hung run.
    ~StopOnExit() { pipelines.stop_all(); }
  } stop_on_exit{app.fresh.pipelines};
  Json rec;
  ASSERT_TRUE(eventually([&] {
    const pipeline::ActivePipelinePids p = app.fresh.pipelines.pids();
    if (!p.vspipe || !p.ffmpeg || !fs::exists(record)) return false;
    // The record may be read half written. Parsing without exceptions then gives a discarded
    // value, which is no object, and the poll tries again.
    rec = Json::parse(read_text(record), nullptr, false);
    return rec.is_object() && rec.contains("grandchild_pid");
  }));
  const pid_t grandchild = rec["grandchild_pid"].get<pid_t>();
  // Copied before the stop, because the registry holds no children afterwards and the ids are
  // still needed to check that the processes ended.
  const pipeline::ActivePipelinePids pids = app.fresh.pipelines.pids();

  pipeline::PipelineStopReport report = app.fresh.pipelines.stop_all();
  EXPECT_TRUE(report.failures.empty());

  Answer a = answer.get();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error(), "Pipeline failed: Pipeline stopped: processing was cancelled");
  for (pid_t pid : {static_cast<pid_t>(*pids.vspipe), static_cast<pid_t>(*pids.ffmpeg), grandchild})
    EXPECT_TRUE(eventually([&] { return process_gone(pid); })) << pid;
  EXPECT_FALSE(app.fresh.pipelines.has_children());
  EXPECT_TRUE(job_folders().empty());
}

TEST_F(JobsStop, StopBeforeTheRunStartsNoChild) {
  model_file("tinymodel.onnx");
  const fs::path input = root() / "clip.mp4";
  make_clip(input, 3, false);
  const fs::path record = root() / "record.json";
  script("esrgan.py", {{"frames", 3}, {"record_to", record.string()}});
  // The stop comes from inside the job, when it asks for a prune, so it lands before the first
  // child without any timing in the test.
  on_prune = [this] { app.fresh.pipelines.stop_all(); };

  Answer a = call("run_upscaling", {{"request", request(input)}});
  EXPECT_EQ(a.error().rfind("Pipeline failed: Pipeline stopped: processing was cancelled", 0), 0u) << a.error();
  EXPECT_FALSE(fs::exists(record));
  EXPECT_TRUE(job_folders().empty());
}

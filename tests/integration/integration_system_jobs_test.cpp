// Jobs through the application's own job bodies: the VSPipe stand-in and Debian's FFmpeg over a
// fake runtime tree that the real lookups find (XDG_DATA_HOME and the working folder point into
// the test's folder).
#include "commands/integration/system_job_bodies.h"
#include "commands/jobs/system_job_environment.h"
#include "integration/integration_test_support.h"
#include "platform/process/process_tree.h"
#include "platform/process/run_to_completion.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

namespace tavro::testing {
namespace {

using namespace std::chrono_literals;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class IntegrationSystemJobs : public IntegrationFixture {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "TMPDIR"})
      if (const char* v = std::getenv(name)) saved_env[name] = v;
    root = fresh_dir("system");
    const fs::path python = root / "data" / "tavro" / "external" / "windows-x86" / "python";
    fs::create_directories(python);
    fs::create_symlink(TAVRO_VSPIPE_STANDIN, python / "VSPipe.exe");
    fs::create_symlink(TAVRO_PYTHON_STANDIN, python / "python.exe");
    write_file(root / "data" / "tavro" / "external" / "models" / "tinymodel.onnx", "model");
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "out");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    fs::create_directories(root / "work" / "src" / "inference");
    fs::current_path(root / "work");

    jobs = std::make_shared<integration::SystemJobBodies>(shell.handle, jobs::system_job_environment);
    start(options());

    input = root / "clip.mp4";
    process::ChildCommand ffmpeg("ffmpeg");
    ffmpeg.args({"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=25", "-frames:v", "12", "-c:v",
                 "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", input.string()});
    ASSERT_TRUE(process::run_to_completion(std::move(ffmpeg)).status.success());
  }
  void TearDown() override {
    IntegrationFixture::TearDown();
    fs::current_path("/");
    for (const char* name : {"XDG_DATA_HOME", "TMPDIR"}) {
      if (saved_env.count(name)) ::setenv(name, saved_env[name].c_str(), 1);
      else ::unsetenv(name);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The esrgan script writes `frames` frames of 256x144; VSPipe may start a child of its own in a
  // session of its own.
  void scenario(int frames, int delay_ms = 0, bool vspipe_child = false) {
    Json s{{"frames", frames}, {"width", 256}, {"height", 144}, {"fps", "25/1"}};
    if (delay_ms) s["frame_delay_ms"] = delay_ms;
    if (vspipe_child) s["spawn_grandchild"] = true, s["grandchild_new_session"] = true;
    write_file(root / "work" / "src" / "inference" / "esrgan.py", s.dump());
  }
  Json request() {
    return with_token(Json{{"type", "upscaling"},
                           {"input_file", input.string()},
                           {"output_dir", (root / "out").string()},
                           {"dimensions", {64, 36}},
                           {"scale", 4},
                           {"engine", "realesrgan"},
                           {"backend", "tensorrt"},
                           {"model", "tinymodel"},
                           {"ffmpeg_params", "-c:v libx264 -preset ultrafast -crf 35"},
                           {"extension", ".mp4"}});
  }
  // This process's living descendants (zombies left out), by identity.
  static std::vector<process::ProcessIdentity> living_children() {
    std::vector<process::ProcessIdentity> out;
    for (const auto& p : process::descendants_of(process::process_snapshot(), ::getpid()))
      if (p.state != 'Z') out.push_back({p.pid, p.start_time});
    return out;
  }
  static bool alive(const process::ProcessIdentity& who) {
    auto info = process::read_process_info(who.pid);
    return info && info->start_time == who.start_time && info->state != 'Z';
  }
  // Waits for the next event of `job_id` named `name`, keeping count of the others.
  std::optional<Json> event_of(RpcClient& c, const std::string& job_id, const std::string& name) {
    for (;;) {
      auto e = c.next_event(60s);
      if (!e) return std::nullopt;
      if ((*e)["data"].value("job_id", "") != job_id) continue;
      if ((*e)["event"] == name) return e;
      if ((*e)["event"] != "job_progress") {
        ADD_FAILURE() << "job " << job_id << " ended before " << name << ": " << e->dump();
        return std::nullopt;
      }
    }
  }

  fs::path root;
  fs::path input;
  std::map<std::string, std::string> saved_env;
};

TEST_F(IntegrationSystemJobs, UpscalingReportsProgressAndTheFileItWrote) {
  scenario(12);
  RpcClient c;
  connect(c);
  auto submitted = c.call("submit_job", request());
  ASSERT_TRUE(submitted && submitted->contains("result")) << submitted->dump();
  const std::string job_id = (*submitted)["result"]["job_id"];

  std::vector<Json> seen;
  std::optional<Json> end;
  while (!end) {
    auto e = c.next_event(60s);
    ASSERT_TRUE(e) << "no outcome";
    if ((*e)["event"] == "job_progress") seen.push_back(*e);
    else end = e;
  }
  ASSERT_EQ((*end)["event"], "job_completed") << end->dump();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back()["data"]["current_frame"], 12);
  EXPECT_EQ(seen.back()["data"]["job_id"], job_id);

  const fs::path expected = root / "out" / "clip_tinymodel_4x.mp4";
  EXPECT_EQ((*end)["data"]["output_path"], expected.string());
  EXPECT_TRUE(fs::exists(expected));
  auto status = c.call("get_job_status", with_token({{"job_id", job_id}}));
  EXPECT_EQ((*status)["result"]["status"], "completed");
  EXPECT_EQ((*status)["result"]["output_path"], expected.string());
  // The job's lines still reach the interface.
  EXPECT_TRUE(events.has("ffmpeg-log", "[tavro] Starting modular upscaling job..."));
}

// A cancelled job is a stopped one: it fails with the stopped text (not its children's deaths as a
// pipeline failure) and keeps its partial output as a stop request's jobs do.
TEST_F(IntegrationSystemJobs, CancelEndsExactlyThatJobsTreeWhileAnotherCompletes) {
  // The job to cancel runs for a minute, however slow the machine; the other for seconds.
  scenario(2000, 30);
  RpcClient c;
  connect(c);
  const std::string first = (*c.call("submit_job", request()))["result"]["job_id"];
  ASSERT_TRUE(event_of(c, first, "job_progress")) << "the first job never got going";
  scenario(200, 30);
  // Only the first job runs yet: every child of this process is one of its tree.
  const std::vector<process::ProcessIdentity> first_tree = living_children();
  ASSERT_GE(first_tree.size(), 2u);  // VSPipe and FFmpeg at least
  // A partial is kept only when it holds a frame; the encoder's first packets may lag behind its
  // progress lines, so the cancel waits until the file can be read.
  const auto partials = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(root / "out"))
      if (e.path().filename().string().find(".partial.") != std::string::npos) found.push_back(e.path());
    return found;
  };
  const auto first_partial_readable = [&] {
    auto found = partials();
    if (found.size() != 1) return false;
    process::ChildCommand ffprobe("ffprobe");
    ffprobe.args({"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets",
                  "-of", "csv=p=0", found[0].string()});
    const auto probed = process::run_to_completion(std::move(ffprobe));
    return probed.status.success() && std::atoi(probed.out.c_str()) > 0;
  };
  for (int i = 0; i < 600 && !first_partial_readable(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(first_partial_readable()) << "the first job's partial output never held a frame";

  const std::string second = (*c.call("submit_job", request()))["result"]["job_id"];
  ASSERT_TRUE(event_of(c, second, "job_progress")) << "the second job never got going";
  // The other job's VSPipe and FFmpeg, which live as long as it runs (its short probes aside).
  std::vector<process::ProcessIdentity> second_tree;
  for (const auto& p : process::descendants_of(process::process_snapshot(), ::getpid()))
    if (p.state != 'Z' && (p.name == "VSPipe.exe" || p.name == "ffmpeg") &&
        std::none_of(first_tree.begin(), first_tree.end(), [&](const auto& f) { return f.pid == p.pid; }))
      second_tree.push_back({p.pid, p.start_time});
  ASSERT_GE(second_tree.size(), 2u);

  auto r = c.call("cancel_job", with_token({{"job_id", first}}));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["result"], (Json{{"cancelled", true}}));
  // The kills are sent before the answer: the second job's children, which run for seconds yet,
  // are untouched by them.
  for (const auto& p : second_tree) EXPECT_TRUE(alive(p)) << "pid " << p.pid << " of the other job was ended";
  // Killed processes take a moment to finish their exit.
  auto any_alive = [&] { return std::any_of(first_tree.begin(), first_tree.end(), alive); };
  for (int i = 0; i < 1000 && any_alive(); ++i) std::this_thread::sleep_for(10ms);
  for (const auto& p : first_tree) EXPECT_FALSE(alive(p)) << "pid " << p.pid << " of the cancelled job still runs";

  std::optional<Json> first_end, second_end;
  while (!first_end || !second_end) {
    auto e = c.next_event(60s);
    ASSERT_TRUE(e) << "no outcome";
    if ((*e)["event"] == "job_progress") continue;
    ((*e)["data"]["job_id"] == first ? first_end : second_end) = e;
  }
  EXPECT_EQ((*first_end)["event"], "job_failed") << first_end->dump();
  const std::string error = (*first_end)["data"]["error"].get<std::string>();
  EXPECT_EQ(error.rfind("Pipeline failed: Pipeline stopped: processing was cancelled; partial output kept with ", 0), 0u) << error;
  EXPECT_EQ((*second_end)["event"], "job_completed") << second_end->dump();
  EXPECT_EQ(partials().size(), 1u) << "the cancelled job's partial output was not kept";
  EXPECT_EQ((*c.call("get_job_status", with_token({{"job_id", first}})))["result"]["status"], "failed");
  EXPECT_EQ((*c.call("get_job_status", with_token({{"job_id", second}})))["result"]["status"], "completed");
}

// cancel_job ends VSPipe's own child too, although it left VSPipe's process group.
TEST_F(IntegrationSystemJobs, CancelEndsTheChildThatVSPipeStarted) {
  scenario(400, 30, true);
  RpcClient c;
  connect(c);
  const std::string job = (*c.call("submit_job", request()))["result"]["job_id"];
  ASSERT_TRUE(event_of(c, job, "job_progress"));
  // /proc shows VSPipe's child: a grandchild of this process in a session of its own.
  const auto snapshot = process::process_snapshot();
  std::optional<process::ProcessInfo> vspipe_child;
  for (const auto& p : process::descendants_of(snapshot, ::getpid())) {
    auto parent = process::read_process_info(p.ppid);
    if (parent && parent->ppid == ::getpid() && p.sid == p.pid && p.state != 'Z') vspipe_child = p;
  }
  ASSERT_TRUE(vspipe_child) << "VSPipe started no child";
  const process::ProcessIdentity who{vspipe_child->pid, vspipe_child->start_time};
  const std::vector<process::ProcessIdentity> job_tree = living_children();

  auto r = c.call("cancel_job", with_token({{"job_id", job}}));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["result"], (Json{{"cancelled", true}}));
  for (int i = 0; i < 1000 && alive(who); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(alive(who)) << "VSPipe's child " << who.pid << " outlived the cancel";
  auto any_alive = [&] { return std::any_of(job_tree.begin(), job_tree.end(), alive); };
  for (int i = 0; i < 1000 && any_alive(); ++i) std::this_thread::sleep_for(10ms);
  for (const auto& p : job_tree) EXPECT_FALSE(alive(p)) << "pid " << p.pid << " outlived the cancel";
  for (;;) {
    auto e = c.next_event(60s);
    ASSERT_TRUE(e) << "no outcome";
    if ((*e)["event"] != "job_progress") break;
  }
  // Once the job has ended, nothing it started runs: the run's own check of its partial output,
  // after its children were gone, has ended too.
  for (const auto& p : living_children()) ADD_FAILURE() << "pid " << p.pid << " outlived the job";
}

TEST_F(IntegrationSystemJobs, StoppingEveryJobThroughItsTokenLeavesNoChild) {
  scenario(400, 40);
  RpcClient c;
  connect(c);
  const std::string first = (*c.call("submit_job", request()))["result"]["job_id"];
  const std::string second = (*c.call("submit_job", request()))["result"]["job_id"];
  ASSERT_TRUE(event_of(c, first, "job_progress"));
  ASSERT_TRUE(event_of(c, second, "job_progress"));
  EXPECT_EQ(shell.fresh.jobs.running(), 2u);

  // What the stop request and the exit do first: cancel every running job through its token.
  const std::vector<process::ProcessIdentity> jobs_trees = living_children();
  const auto report = shell.fresh.jobs.cancel_all();
  EXPECT_TRUE(report.failures.empty());
  EXPECT_FALSE(report.signalled.empty());
  // Killed processes take a moment to finish their exit. (Each run then checks whether its partial
  // output can be read, with a short ffprobe of its own, before it reports its end.)
  auto any_alive = [&] { return std::any_of(jobs_trees.begin(), jobs_trees.end(), alive); };
  for (int i = 0; i < 1000 && any_alive(); ++i) std::this_thread::sleep_for(10ms);
  for (const auto& p : jobs_trees)
    if (alive(p))
      ADD_FAILURE() << "pid " << p.pid << " (" << process::read_process_info(p.pid).value_or(process::ProcessInfo{}).name
                    << ") outlived the cancel";
  for (int ended = 0; ended < 2;) {
    auto e = c.next_event(60s);
    ASSERT_TRUE(e) << "no outcome";
    if ((*e)["event"] == "job_progress") continue;
    EXPECT_EQ((*e)["event"], "job_failed") << e->dump();
    ++ended;
  }
  EXPECT_TRUE(living_children().empty());
}

}  // namespace
}  // namespace tavro::testing

// Jobs through the service with fake job bodies: submit, progress, outcome, cancel, the bounds of
// the job table, the relay of "ffmpeg-progress", and a client that stops reading.
#include "integration/integration_test_support.h"

namespace tavro::testing {
namespace {

using namespace std::chrono_literals;
using IntegrationJobs = IntegrationFixture;

// Sends jobs to the service through test clients, with the real work replaced by lambdas, and
// follows each job by its events and its status. upscaling_request() builds valid parameters and
// with_token() adds the credentials. The lambda in bodies->body runs once parameters are accepted:
// its return value leads to job_completed, an exception to job_failed. Gates hold a lambda at a
// known point so that a test can query a job that is certainly running. Tests that need other
// limits replace the fixture's service before they connect.
Json upscaling_request(const std::string& input) {
  return Json{{"type", "upscaling"},   {"input_file", input},   {"output_dir", "/out"}, {"dimensions", {64, 36}},
              {"scale", 2},           {"engine", "realesrgan"}, {"model", "m"},          {"ffmpeg_params", ""},
              {"extension", "mp4"}};
}

TEST_F(IntegrationJobs, SubmitProgressAndCompletionWithTheWrittenFile) {
  // The first gate tells the test that both frames were reported; the second keeps the job running
  // until its status has been read.
  Gate& reported = gate();
  Gate& finish = gate();
  std::string seen_token_free;
  bodies->body = [&](const std::string& kind, const std::string& input, JobContext& job) {
    job.report_frame(5);
    job.report_frame(9);
    reported.open();
    finish.wait();
    // The path is built from the input, so "clip" gives /out/clip_m_2x.mp4 and the later checks
    // also prove that the request's input file reached the body.
    return JobResult{"Upscaling complete", "/out/" + input + "_m_2x.mp4"};
  };
  RpcClient c;
  connect(c);
  Json params = with_token(upscaling_request("clip"));
  auto submitted = c.call("submit_job", params);
  ASSERT_TRUE(submitted);
  const std::string job_id = (*submitted)["result"]["job_id"];
  EXPECT_TRUE(is_uuid_v4(job_id));
  EXPECT_EQ((*submitted)["result"], (Json{{"job_id", job_id}, {"status", "processing"}, {"type", "upscaling"}}));

  // Both reports are in by now, so the status query below must show frame 9, while the first event
  // still carries frame 5.
  ASSERT_TRUE(reported.wait());
  auto progress = c.event("job_progress");
  ASSERT_TRUE(progress);
  // The raw text is compared so that key order and 0.0, as opposed to 0, are pinned. Progress
  // stays at 0.0 while total_frames is 0.
  EXPECT_EQ(c.last_text, R"({"event":"job_progress","data":{"current_frame":5,"job_id":")" + job_id +
                             R"(","progress":0.0,"total_frames":0}})");
  auto status = c.call("get_job_status", with_token({{"job_id", job_id}}));
  EXPECT_EQ((*status)["result"], (Json{{"current_frame", 9}, {"error", nullptr}, {"id", job_id}, {"output_path", nullptr},
                                      {"progress", 0.0}, {"status", "processing"}, {"total_frames", 0}}));

  finish.open();
  auto done = c.event("job_completed");
  ASSERT_TRUE(done);
  EXPECT_EQ(c.last_text,
            R"({"event":"job_completed","data":{"job_id":")" + job_id + R"(","output_path":"/out/clip_m_2x.mp4"}})");
  status = c.call("get_job_status", with_token({{"job_id", job_id}}));
  EXPECT_EQ((*status)["result"]["status"], "completed");
  // Completion sets the progress to 100.0 although the total was never known, and the last
  // reported frame is kept.
  EXPECT_EQ((*status)["result"]["progress"], 100.0);
  EXPECT_EQ((*status)["result"]["current_frame"], 9);
  EXPECT_EQ((*status)["result"]["output_path"], "/out/clip_m_2x.mp4");

  // Cancelling a finished job changes nothing.
  EXPECT_EQ((*c.call("cancel_job", with_token({{"job_id", job_id}})))["result"], (Json{{"cancelled", false}}));
  EXPECT_EQ((*c.call("get_job_status", with_token({{"job_id", job_id}})))["result"]["status"], "completed");
}

TEST_F(IntegrationJobs, FailuresBecomeTheJobsErrorAndReachOnlyItsClient) {
  // Only the restoration case reaches this body. If one of the others did, its error would begin
  // with "Restoration failed" and miss the expected prefix.
  bodies->body = [](const std::string&, const std::string& input, JobContext&) -> JobResult {
    throw std::runtime_error("Restoration failed: " + input);
  };
  RpcClient a, b;
  connect(a);
  connect(b);
  struct Case {
    Json params;
    std::string error_prefix;
  };
  const Case cases[] = {
      {Json{{"type", "denoise"}}, "Unknown job type: denoise"},
      {Json{{"type", "upscaling"}, {"output_dir", "/o"}}, "Invalid upscaling params: missing field `input_file`"},
      {Json{{"type", "interpolation"}, {"input_file", 3}}, "Invalid interpolation params: invalid type: integer `3`"},
      {Json{{"type", "restoration"}, {"input_file", "in.mp4"}, {"output_dir", "/o"}, {"model", "m"}, {"engine", "e"},
            {"ffmpeg_params", ""}, {"extension", "mp4"}},
       "Restoration failed: in.mp4"},
  };
  for (const Case& c : cases) {
    auto r = a.call("submit_job", with_token(c.params));
    // Even an unknown type or a missing field is answered with a job id; the failure follows as an
    // event and in the status.
    ASSERT_TRUE(r && r->contains("result")) << r->dump();
    const std::string id = (*r)["result"]["job_id"];
    auto failed = a.event("job_failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["data"]["job_id"], id);
    const std::string error = (*failed)["data"]["error"];
    // Only the start is compared, because the parameter errors may go on with further detail.
    EXPECT_EQ(error.rfind(c.error_prefix, 0), 0u) << error;
    auto status = a.call("get_job_status", with_token({{"job_id", id}}));
    EXPECT_EQ((*status)["result"]["status"], "failed");
    EXPECT_EQ((*status)["result"]["error"], error);
    EXPECT_TRUE((*status)["result"]["output_path"].is_null());
  }
  // The other client heard nothing of these jobs.
  EXPECT_TRUE(b.call("get_capabilities"));
  // The call on b just before makes that client read from its connection, giving a stray event the
  // chance to show up.
  EXPECT_TRUE(b.events.empty());
}

TEST_F(IntegrationJobs, CancelStopsOnlyThatJobAndAnswersUnknownIds) {
  std::mutex m;
  // One gate for each job id, so that stopping one job leaves the other waiting.
  std::map<std::string, std::shared_ptr<Gate>> stopped;
  Gate& both_running = gate();
  std::atomic<int> running{0};
  bodies->body = [&](const std::string&, const std::string&, JobContext& job) -> JobResult {
    // The body and the cancel callback share ownership, so the gate lives until the last of them
    // is done with it.
    auto gate = std::make_shared<Gate>();
    {
      // Two bodies run at the same time and write to the same map.
      std::lock_guard lock(m);
      stopped[job.job_id()] = gate;
    }
    // Registered before the job counts itself as running, so once both_running opens, a cancel
    // finds a callback for either job.
    job.on_cancel([gate] { gate->open(); });
    // The atomic increment returns 2 to exactly one of the two bodies, which then opens the gate.
    if (++running == 2) both_running.open();
    // A cancel that got lost would end the job as completed after 20 seconds, so the test fails
    // instead of hanging.
    if (!gate->wait(20s)) return JobResult{"never cancelled", std::nullopt};
    // A stopped job ends like a failed one: its status becomes "failed" and its client gets
    // job_failed.
    throw std::runtime_error("Pipeline failed: Processing was stopped");
  };
  RpcClient c;
  connect(c);
  const std::string first = (*c.call("submit_job", with_token(upscaling_request("a"))))["result"]["job_id"];
  const std::string second = (*c.call("submit_job", with_token(upscaling_request("b"))))["result"]["job_id"];
  ASSERT_TRUE(both_running.wait());

  // An id never issued gets the cancel result, and the running jobs go on.
  EXPECT_EQ((*c.call("cancel_job", with_token({{"job_id", "no-such-job"}})))["result"], (Json{{"cancelled", true}}));
  EXPECT_EQ((*c.call("cancel_job", with_token({{"job_id", first}})))["result"], (Json{{"cancelled", true}}));
  auto failed = c.event("job_failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["data"], (Json{{"error", "Pipeline failed: Processing was stopped"}, {"job_id", first}}));
  EXPECT_EQ((*c.call("get_job_status", with_token({{"job_id", first}})))["result"]["status"], "failed");
  EXPECT_EQ((*c.call("get_job_status", with_token({{"job_id", second}})))["result"]["status"], "processing");

  // A cancel before the body names its stop still reaches it.
  EXPECT_EQ((*c.call("cancel_job", with_token({{"job_id", second}})))["result"], (Json{{"cancelled", true}}));
  // The lambda refers to locals of this test, so the second job has to end before they go out of
  // scope.
  EXPECT_TRUE(c.event("job_failed"));
}

TEST_F(IntegrationJobs, RunningJobsAndKeptJobsAreBounded) {
  // The fixture's service already runs with its own limits, so it is dropped and a new one is
  // started with smaller limits.
  service.reset();
  auto o = options();
  o.limits.max_running_jobs = 2;
  o.limits.max_finished_jobs = 3;
  start(o);
  Gate& release = gate();
  bodies->body = [&](const std::string& kind, const std::string& input, JobContext&) {
    // Only the input "hold" waits at the gate; the others finish at once.
    if (input == "hold") release.wait();
    return JobResult{kind, std::nullopt};
  };
  RpcClient c;
  connect(c);
  std::vector<std::string> held;
  // These two fill the limit of 2, so the next submission is refused at once with an error and is
  // not queued.
  for (int i = 0; i < 2; ++i) held.push_back((*c.call("submit_job", with_token(upscaling_request("hold"))))["result"]["job_id"]);
  EXPECT_EQ((*c.call("submit_job", with_token(upscaling_request("more"))))["error"],
            "Too many jobs running: at most 2 run at once; wait for one to finish");
  release.open();
  // Both completions are awaited before more jobs are sent, so that the running slots are free
  // again and the held jobs count as the oldest finished ones.
  ASSERT_TRUE(c.event("job_completed"));
  ASSERT_TRUE(c.event("job_completed"));

  std::vector<std::string> quick;
  for (int i = 0; i < 3; ++i) {
    quick.push_back((*c.call("submit_job", with_token(upscaling_request("q"))))["result"]["job_id"]);
    // Waiting after each submission fixes the order in which the jobs finish and keeps them within
    // the running limit.
    ASSERT_TRUE(c.event("job_completed"));
  }
  // Only the newest three finished jobs are kept.
  for (const auto& id : held)
    EXPECT_EQ((*c.call("get_job_status", with_token({{"job_id", id}})))["error"], "Job not found: " + id);
  // Five jobs have finished and three are kept, so the two held jobs are gone and the three quick
  // ones remain.
  for (const auto& id : quick)
    EXPECT_EQ((*c.call("get_job_status", with_token({{"job_id", id}})))["result"]["status"], "completed");
}

TEST_F(IntegrationJobs, FfmpegProgressEventIsTakenOnlyWhenItCanNameTheJob) {
  Gate& release = gate();
  bodies->body = [&](const std::string& kind, const std::string&, JobContext&) {
    release.wait();
    return JobResult{kind, std::nullopt};
  };
  RpcClient c;
  connect(c);
  const std::string first = (*c.call("submit_job", with_token(upscaling_request("a"))))["result"]["job_id"];
  // The text carries a frame number but no job id, so it can only be assigned while a single job
  // runs. The blanks after "frame=" are skipped and 120 is read.
  shell.events.deliver_from_page("ffmpeg-progress", "frame=  120 fps=30");
  auto p = c.event("job_progress");
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)["data"], (Json{{"current_frame", 120}, {"job_id", first}, {"progress", 0.0}, {"total_frames", 0}}));

  // With two jobs running the frame number belongs to neither.
  const std::string second = (*c.call("submit_job", with_token(upscaling_request("b"))))["result"]["job_id"];
  // Neither this event nor the next may change a job: the first has a frame but two candidates,
  // the second has no frame.
  shell.events.deliver_from_page("ffmpeg-progress", "frame=  200 fps=30");
  shell.events.deliver_from_page("ffmpeg-progress", "no frame here");
  // The first job still shows 120 from before and the second its initial 0; a wrongly assigned
  // event would put 200 in one of them.
  EXPECT_EQ((*c.call("get_job_status", with_token({{"job_id", first}})))["result"]["current_frame"], 120);
  EXPECT_EQ((*c.call("get_job_status", with_token({{"job_id", second}})))["result"]["current_frame"], 0);
  release.open();
}

TEST_F(IntegrationJobs, ClientThatStopsReadingHoldsUpNobody) {
  service.reset();
  auto o = options();
  // A queue of 64 messages fills early in a flood of up to 100000 reports, provided the client
  // does not read.
  o.max_queued_messages = 64;
  start(o);
  Gate& flooded = gate();
  Gate& release = gate();
  bodies->body = [&](const std::string& kind, const std::string&, JobContext& job) {
    // Far more progress than the stalled client's socket and outbox can hold: reported until the
    // service let the client go (the only one connected), at most 100000 times.
    for (std::uint64_t f = 1; f <= 100000; ++f) {
      job.report_frame(f);
      // The client count is looked at once every 256 frames, which keeps the flood from being
      // slowed by a status query for each report.
      if (f % 256 == 0 && service->status().connected_clients == 0) break;
    }
    flooded.open();
    release.wait();
    return JobResult{kind, std::nullopt};
  };
  RpcClient stalled, other;
  connect(stalled, 4096);
  // send() is used because call() would wait for the answer and read from the connection, and this
  // client must not read.
  stalled.send(Json{{"id", "s"}, {"method", "submit_job"}, {"params", with_token(upscaling_request("x"))}});
  // Opens when the loop has ended, whether the client was let go or the cap was reached.
  ASSERT_TRUE(flooded.wait(90s));
  // A client that comes while the stalled one still holds its full outbox is answered. (It
  // connects after the flood: a client that read nothing during the flood would itself be a
  // client that stopped reading, and be let go the same way.)
  connect(other);
  auto r = other.call("get_job_status", with_token({{"job_id", "unknown"}}), 90s);
  ASSERT_TRUE(r);
  // An ordinary answer about an unknown job is enough to show that the service still handles
  // requests.
  EXPECT_EQ((*r)["error"], "Job not found: unknown");
  // Opened only after the second client has its answer, so that client was served while the first
  // job was still running.
  release.open();
  // The stalled client was let go: reading what it still has leads to the end of its connection.
  EXPECT_TRUE(stalled.ws.wait_closed(30s));
}

}  // namespace
}  // namespace tavro::testing

// Runs end to end: the VSPipe stand-in writes Y4M as the scenario says, Debian's FFmpeg encodes it.
#include "core/pipeline/active_pipelines.h"
#include "core/pipeline/expected_frames.h"
#include "core/pipeline/frame_total_note.h"
#include "core/pipeline/failure_texts.h"
#include "core/pipeline/pipeline_error.h"
#include "core/pipeline/pipeline_job_factory.h"
#include "core/pipeline/output_reservations.h"
#include "core/pipeline/partial_output_ledger.h"
#include "core/pipeline/run_pipeline_job.h"
#include "core/pipeline/y4m_pump.h"
#include "pipeline_test_support.h"
#include "platform/process/child.h"
#include "platform/process/process_tree.h"

#include "support/eventually.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

using namespace tavro::pipeline;
using namespace tavro::pipeline::test;
using namespace std::chrono_literals;

namespace {

bool process_gone(pid_t pid) {
  auto info = tavro::process::read_process_info(pid);
  return !info || info->state == 'Z';
}

class PipelineRun : public ::testing::Test {
 protected:
  PipelineServices services() {
    PipelineServices s{log.sink(), host, tools, running, outputs, &preview};
    s.warm_runners = &warm_runners;
    s.partial_outputs = &partial_outputs;
    s.adapter_for = [this](JobKind) -> const tavro::engine::EngineScript& { return adapter; };
    s.retry_second = 1ms;
    return s;
  }
  PartialOutputRecords partial_outputs;
  PipelineJob job_for(const fs::path& scenario, const std::string& output_name = "out.mp4") {
    PipelineJob job = new_pipeline_job(input.string(), (rt.dir / "out" / output_name).string(), JobKind::Upscaling);
    job.model = scenario.string();
    job.ffmpeg_params = "-c:v libx264 -preset ultrafast -crf 35";
    return job;
  }
  std::string failure_of(PipelineJob job, std::optional<WarmRunnerSession> session = std::nullopt) {
    try {
      run_pipeline_job(services(), std::move(job), session);
    } catch (const PipelineError& e) {
      return e.what();
    }
    return "<success>";
  }
  std::vector<fs::path> cache_files() {
    std::vector<fs::path> out;
    if (fs::exists(rt.cache()))
      for (auto& e : fs::directory_iterator(rt.cache())) out.push_back(e.path());
    return out;
  }
  int count_lines_starting(const std::string& prefix) {
    int n = 0;
    for (const auto& l : log.lines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  FakeRuntime rt;
  TestHost host{rt};
  ScriptedAdapter adapter;
  LogRecorder log;
  RecordingPreview preview;
  PathMediaTools tools;
  RunningPipelines running;
  OutputReservations outputs;
  WarmRunnerPool warm_runners;
  fs::path input = rt.dir / "source.mp4";
};

}  // namespace

TEST_F(PipelineRun, EncodesEveryFrameWithPreviewAudioAndCleanState) {
  make_clip(input, 10, "30", true);
  const fs::path record = rt.dir / "vspipe-record.json";
  PipelineJob job = job_for(rt.scenario("ok", {{"frames", 10}, {"progress", "json"}, {"record_to", record.string()}}));
  job.preview_enabled = true;
  job.preview_quality = PreviewQuality::Performance;
  job.audio_source = input.string();
  job.sdr_to_hdr10 = true;
  job.resource_limits = {tavro::types::CpuPriority::Low, 50, 2048};
  const std::string id = job.id, output = job.output.string();

  ASSERT_EQ(failure_of(job), "<success>") << log.all();
  preview.join();

  EXPECT_EQ(probe_stream(output, "v:0", "nb_read_frames", true), "10");
  EXPECT_EQ(probe_stream(output, "v:0", "width,height"), "64,36");
  EXPECT_EQ(probe_stream(output, "a:0", "codec_name"), "aac");
  ASSERT_EQ(preview.registered.size(), 1u);
  EXPECT_EQ(preview.jpeg_frames[preview.registered[0]], 10);
  EXPECT_EQ(preview.registered[0].rfind("job-", 0), 0u);

  EXPECT_TRUE(cache_files().empty());  // the parameter file is gone
  EXPECT_EQ(running.pids(), ActivePipelinePids{});
  EXPECT_FALSE(running.has_children());
  for (const std::string& line :
       {"[tavro] Pipeline started: " + id, std::string("[tavro] Model: /models/test-model.onnx"),
        std::string("[DEBUG] FFmpeg completed successfully"), "[DEBUG] Output file should be at: " + output,
        "[tavro] Muxing audio from " + input.string(), std::string("[tavro] Audio mux completed")})
    EXPECT_TRUE(log.has(line)) << line << "\n" << log.all();
  // The page learns when the engine has made every frame and only the encoder's tail is left.
  const auto lines = log.lines();
  const auto handed = std::find(lines.begin(), lines.end(), kFramesHandedOverLine);
  EXPECT_LT(handed, std::find(lines.begin(), lines.end(), "[DEBUG] FFmpeg completed successfully")) << log.all();
  EXPECT_TRUE(log.has_containing("[VSPipe] {\"type\":\"progress\",\"frame\":10,\"total\":10"));
  // And the frames the run will write, from the input's and the engine's rates, as the engine starts.
  EXPECT_TRUE(log.has(frame_total_line(10))) << log.all();
  EXPECT_TRUE(log.has_containing("[FFmpeg] "));
  EXPECT_EQ(count_lines_starting("[DEBUG] FFmpeg command: \"ffmpeg\" \"-y\" \"-hide_banner\""), 1);

  // What VSPipe was given.
  json rec = json::parse(read_text(record));
  const std::string param = script_params_path(rt.app_data, id).string();
  EXPECT_EQ(rec["argv"], json({(rt.home / "VSPipe.exe").string(), "-c", "y4m", job.model, "-", "--arg", "tmp=" + param}));
  EXPECT_EQ(rec["env"]["tmp"], param);
  EXPECT_EQ(rec["env"]["PYTHONHOME"], rt.home.string());
  EXPECT_EQ(rec["env"]["PYTHONPATH"], rt.scripts.string() + ":" + rt.home.string() + ":" + (rt.home / "Lib").string() +
                                          ":" + (rt.home / "Lib" / "site-packages").string());
  EXPECT_EQ(rec["env"]["TAVRO_EXTERNAL_ROOT"], rt.root.string());
  EXPECT_EQ(rec["env"]["TAVRO_VRAM_FRACTION"], "0.50");
  EXPECT_EQ(rec["env"]["PYTORCH_CUDA_ALLOC_CONF"], "max_split_size_mb:512");
  EXPECT_EQ(rec["env"]["TAVRO_RAM_LIMIT_MB"], "2048");
  EXPECT_EQ(rec["nice"].get<int>() - ::getpriority(PRIO_PROCESS, 0), 10);
  EXPECT_EQ(rec["cwd"], rt.home.string());
  EXPECT_EQ(rec["params"], (json{{"input", input.string()}, {"model", "/models/test-model.onnx"}, {"scale", 1},
                                 {"sdrToHdr10", true}}));
}

TEST_F(PipelineRun, JunkBeforeALongHeaderIsStrippedAndTheHeaderCompacted) {
  std::string extra;
  while (extra.size() < 200) extra += "XCOLORRANGE=LIMITED ";
  const std::string junk = "loading model...\nwarming up\n";
  PipelineJob job =
      job_for(rt.scenario("junk", {{"frames", 6}, {"garbage_prefix", junk}, {"header_extra", extra}}), "clip.mkv");
  const std::string output = job.output.string();
  ASSERT_EQ(failure_of(job), "<success>") << log.all();
  EXPECT_EQ(probe_stream(output, "v:0", "nb_read_frames", true), "6");
  EXPECT_TRUE(log.has("[DEBUG] Stripped " + std::to_string(junk.size()) + " bytes of non-Y4M stdout pollution: " + junk));
  EXPECT_TRUE(log.has_containing("[DEBUG] Compacted Y4M global header ("));
}

TEST_F(PipelineRun, TransientCrashesAreRetriedWithoutPreview) {
  PipelineJob job = job_for(rt.scenario("flaky", {{"frames", 4}, {"crash_first_runs", 2}}));
  job.preview_enabled = true;
  const std::string output = job.output.string();
  ASSERT_EQ(failure_of(job), "<success>") << log.all();
  EXPECT_EQ(probe_stream(output, "v:0", "nb_read_frames", true), "4");
  EXPECT_TRUE(log.has("[tavro] Transient backend crash detected (attempt 1/3). Retrying in 2s..."));
  EXPECT_TRUE(log.has("[tavro] Transient backend crash detected (attempt 2/3). Retrying in 4s..."));
  EXPECT_FALSE(log.has_containing("(attempt 3/3)"));
  EXPECT_EQ(count_lines_starting("[DEBUG] FFmpeg command: "), 1);
  preview.join();
  EXPECT_EQ(preview.registered.size(), 1u);  // only the first attempt had a preview
  EXPECT_TRUE(log.has_containing("[VSPipe] Windows fatal exception: access violation"));
}

TEST_F(PipelineRun, PersistentCrashesEndAfterThreeRetries) {
  PipelineJob job = job_for(rt.scenario("broken", {{"crash_first_runs", 100}}));
  EXPECT_EQ(failure_of(job), "Pipeline failed after 3 retries: " + backend_crash_text("Upscaling"));
  EXPECT_TRUE(log.has("[tavro] Transient backend crash detected (attempt 3/3). Retrying in 8s..."));
  EXPECT_EQ(read_text(rt.scripts / "broken.json.count"), "4");
  EXPECT_TRUE(cache_files().empty());
}

TEST_F(PipelineRun, OutOfMemoryIsNotRetriedAndQuotesBothChildren) {
  PipelineJob job = job_for(rt.scenario("oom", {{"error_text", "RuntimeError: CUDA out of memory"}}));
  job.kind = JobKind::Restoration;
  const std::string failure = failure_of(job);
  EXPECT_EQ(failure.rfind("Pipeline failed: VSPipe exited without producing video output (the Restoration backend "
                          "likely crashed during initialization or first-frame evaluation). ffmpeg_stderr=[",
                          0),
            0u)
      << failure;
  EXPECT_NE(failure.find("Header too large."), std::string::npos) << failure;
  EXPECT_NE(failure.find("] vspipe_stderr=[RuntimeError: CUDA out of memory]"), std::string::npos) << failure;
  EXPECT_FALSE(log.has_containing("Transient backend crash"));
  EXPECT_TRUE(log.has("[DEBUG] VSPipe closed pipe before Y4M header"));
}

TEST_F(PipelineRun, CrashMidStreamIsAFailureNotAShortVideo) {
  PipelineJob job = job_for(rt.scenario("midway", {{"frames", 10}, {"crash_after_frames", 5}}));
  const std::string failure = failure_of(job);
  EXPECT_EQ(failure.rfind("Pipeline failed: VSPipe killed by signal 11 (SIGSEGV)", 0), 0u) << failure;
  EXPECT_NE(failure.find("vspipe_stderr=[Windows fatal exception: access violation | Current thread"),
            std::string::npos)
      << failure;
  EXPECT_FALSE(log.has_containing("Transient backend crash"));
  EXPECT_TRUE(log.has("[DEBUG] FFmpeg completed successfully"));  // FFmpeg alone would have called it done
}

TEST_F(PipelineRun, VSPipeLingeringAfterItsVideoIsEndedAndTheRunSucceeds) {
  PipelineJob job = job_for(rt.scenario("linger", {{"frames", 3}, {"linger_after_output", true}}));
  auto s = services();
  s.vspipe_exit_grace = 100ms;
  run_pipeline_job(s, job);
  EXPECT_TRUE(log.has("[DEBUG] VSPipe did not exit after its video ended; it was stopped"));
  EXPECT_EQ(probe_stream(job.output, "v:0", "nb_read_frames", true), "3");
}

TEST_F(PipelineRun, FfmpegStoppingEarlyByRequestIsNoVSPipeFailure) {
  // "-frames 3" makes FFmpeg end while VSPipe still writes; VSPipe's failed write is no crash.
  PipelineJob job = job_for(rt.scenario("long", {{"frames", 3000}}));
  job.ffmpeg_params = "-frames 3 -c:v libx264 -preset ultrafast";
  ASSERT_EQ(failure_of(job), "<success>") << log.all();
  EXPECT_EQ(probe_stream(job.output, "v:0", "nb_read_frames", true), "3");
  EXPECT_TRUE(log.has_containing("[VSPipe] Error: fwrite() call failed when writing frame"));
}

TEST_F(PipelineRun, StreamWithoutHeaderFailsWithTheChildrensLines) {
  PipelineJob job = job_for(rt.scenario("text", {{"garbage_prefix", "Traceback (most recent call last): boom\n"},
                                                 {"raw_bytes", 0},
                                                 {"stderr_lines", {"vapoursynth.Error: unsupported format"}},
                                                 {"exit_code", 1}}));
  const std::string failure = failure_of(job);
  EXPECT_EQ(failure.rfind("Pipeline failed: VSPipe exited without producing video output", 0), 0u) << failure;
  EXPECT_NE(failure.find("vspipe_stderr=[vapoursynth.Error: unsupported format]"), std::string::npos);
  EXPECT_TRUE(log.has("[DEBUG] VSPipe stdout contained 40 bytes of non-Y4M data (no YUV4MPEG2 magic found): "
                      "Traceback (most recent call last): boom\n"));
  EXPECT_TRUE(cache_files().empty());
}

TEST_F(PipelineRun, FfmpegFailingOnItsOwnIsReportedWithItsLines) {
  PipelineJob job = job_for(rt.scenario("fine", {{"frames", 3}}));
  job.ffmpeg_params = "-c:v no_such_encoder";
  const std::string failure = failure_of(job);
  EXPECT_EQ(failure.rfind("Pipeline failed: FFmpeg failed. ffmpeg_stderr=[", 0), 0u) << failure;
  EXPECT_NE(failure.find("no_such_encoder"), std::string::npos) << failure;
}

// The output folder is a small tmpfs (as root; skipped where mount is refused) that fills after a
// few frames of a long run. FFmpeg keeps feeding the preview after its file output failed, so the
// run must end when FFmpeg reports the failed write, not when VSPipe's last frame arrives.
TEST_F(PipelineRun, AFullOutputDiskEndsTheRunWhenTheEncoderFails) {
  const fs::path out = rt.dir / "out";
  fs::create_directories(out);
  if (::geteuid() != 0 || std::system(("mount -t tmpfs -o size=64k tmpfs '" + out.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "mount of a tmpfs refused: run as root to test a full output disk";
  struct Unmount {
    fs::path at;
    ~Unmount() { (void)std::system(("umount '" + at.string() + "'").c_str()); }
  } unmount{out};
  make_clip(input, 10, "30", false);
  PipelineJob job = job_for(rt.scenario("slow", {{"frames", 600}, {"frame_delay_ms", 20}, {"progress", "json"}}), "out.mkv");
  job.preview_enabled = true;
  job.preview_quality = PreviewQuality::Performance;
  job.ffmpeg_params = "-c:v rawvideo";
  const std::string failure = failure_of(job);
  EXPECT_EQ(failure.rfind("Pipeline failed: FFmpeg could not write the output in " + out.string() + ": ", 0), 0u) << failure;
  EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
  // Ended while VSPipe still had frames to give.
  EXPECT_FALSE(log.has_containing("\"frame\":600,")) << log.all();
  EXPECT_TRUE(running.pids() == ActivePipelinePids{});
  EXPECT_TRUE(fs::is_empty(out)) << "what the failed run wrote is removed";
}

TEST_F(PipelineRun, UserVideoFilterWorksWithThePreviewOn) {
  PipelineJob job = job_for(rt.scenario("vf", {{"frames", 3}}));
  job.preview_enabled = true;
  job.ffmpeg_params = "-vf scale=32:-2 -c:v libx264 -preset ultrafast";
  const std::string output = job.output.string();
  ASSERT_EQ(failure_of(job), "<success>") << log.all();
  preview.join();
  EXPECT_EQ(probe_stream(output, "v:0", "width,height"), "32,18");
  EXPECT_EQ(preview.jpeg_frames[preview.registered.at(0)], 3);
}

TEST_F(PipelineRun, PreparationFailuresKeepTheirTexts) {
  PipelineJob job = job_for(rt.scenario("never", {}));
  adapter.prepare_failure = "Model conversion failed: exit code 1";
  EXPECT_EQ(failure_of(job), "Model conversion failed: exit code 1");
  adapter.prepare_failure.reset();
  adapter.resolve_failure = "Model file not found: /m/x.pth";
  EXPECT_EQ(failure_of(job), "Model file not found: /m/x.pth");
  adapter.resolve_failure.reset();

  fs::remove(rt.home / "VSPipe.exe");
  const std::string failure = failure_of(job);
  EXPECT_EQ(failure.rfind("VSPipe executable not found. Checked: " + (rt.home / "VSPipe.exe").string() + ", ", 0), 0u)
      << failure;
  EXPECT_TRUE(cache_files().empty());  // the parameter file written before is removed again

  host.no_python = true;
  EXPECT_EQ(failure_of(job), "Could not locate bundled Python environment");

  preview.failure = "Failed to start preview server: address in use";
  host.no_python = false;
  fs::create_symlink(TAVRO_VSPIPE_STANDIN, rt.home / "VSPipe.exe");
  job.preview_enabled = true;
  EXPECT_EQ(failure_of(job), "Failed to start preview server: address in use");
  EXPECT_EQ(running.pids(), ActivePipelinePids{});
}

TEST_F(PipelineRun, DebugSwitchAndNonObjectParameters) {
  adapter.params_override = json::array({1, 2});
  const fs::path record = rt.dir / "rec.json";
  PipelineJob job = job_for(rt.scenario("dbg", {{"frames", 2}, {"record_to", record.string()}}));
  job.sdr_to_hdr10 = true;
  ::setenv("TAVRO_PIPELINE_DEBUG", "TrUe", 1);
  const std::string id = job.id;
  EXPECT_EQ(failure_of(job), "<success>") << log.all();
  ::unsetenv("TAVRO_PIPELINE_DEBUG");
  EXPECT_EQ(log.lines().at(0), "[DEBUG] Pipeline executing job: " + id);
  EXPECT_EQ(json::parse(read_text(record))["params"], json::array({1, 2}));
  for (const char* value : {"1", "true", "TRUE"}) {
    ::setenv("TAVRO_PIPELINE_DEBUG", value, 1);
    EXPECT_TRUE(pipeline_debug_enabled()) << value;
  }
  for (const char* value : {" 1", "yes", "0"}) {
    ::setenv("TAVRO_PIPELINE_DEBUG", value, 1);
    EXPECT_FALSE(pipeline_debug_enabled()) << value;
  }
  ::unsetenv("TAVRO_PIPELINE_DEBUG");
}

TEST_F(PipelineRun, WarmSessionPreparesOnce) {
  PipelineJob job = job_for(rt.scenario("warm", {{"frames", 2}}));
  WarmRunnerSession session{"studio-1", 60'000};
  ASSERT_EQ(failure_of(job, session), "<success>") << log.all();
  PipelineJob again = job_for(job.model);
  ASSERT_EQ(failure_of(again, session), "<success>") << log.all();
  EXPECT_EQ(adapter.prepared.load(), 1);
  const std::string key = warm_runner_key(job, session);
  EXPECT_TRUE(log.has("[tavro][preview-warm] runner created (" + key + ")"));
  EXPECT_TRUE(log.has("[tavro][preview-warm] runner reused (" + key + ")"));
  EXPECT_EQ(warm_runners.clear(), 1u);
}

TEST_F(PipelineRun, StopEndsBothChildrenAndTheirChildren) {
  const fs::path record = rt.dir / "stop-record.json";
  PipelineJob job = job_for(rt.scenario(
      "hang", {{"frames", 100}, {"hang_after_frames", 3}, {"spawn_grandchild", true}, {"record_to", record.string()}}));
  job.preview_enabled = true;
  auto run = std::async(std::launch::async, [&] { return failure_of(job); });
  ASSERT_TRUE(tavro::testing::eventually(
      [&] { return running.pids().ffmpeg && fs::exists(record) && !read_text(record).empty(); }))
      << "the pipeline never started";
  json rec = json::parse(read_text(record));
  const pid_t vspipe = rec["pid"], grandchild = rec["grandchild_pid"];
  const pid_t ffmpeg = static_cast<pid_t>(*running.pids().ffmpeg);
  EXPECT_EQ(running.pids().vspipe, static_cast<std::uint32_t>(vspipe));

  PipelineStopReport report = running.stop_all();
  EXPECT_TRUE(report.had_children);
  const std::string failure = run.get();
  EXPECT_EQ(failure.rfind("Pipeline failed: FFmpeg failed", 0), 0u) << failure;
  EXPECT_FALSE(log.has_containing("Transient backend crash"));
  for (pid_t pid : {vspipe, grandchild, ffmpeg}) EXPECT_TRUE(process_gone(pid)) << pid;
  EXPECT_FALSE(running.has_children());
  EXPECT_TRUE(cache_files().empty());
}

// True once VSPipe sits in pause() after its last frame and the pipe to FFmpeg holds nothing:
// FFmpeg has taken in every frame that was written. The pipe is looked at through a second read
// end opened on VSPipe's stdout, which reads nothing itself.
static bool frames_taken_in(pid_t vspipe) {
  const std::string proc = "/proc/" + std::to_string(vspipe);
  std::ifstream syscall_file(proc + "/syscall");
  long number = -1;
  if (!(syscall_file >> number) || number != SYS_pause) return false;
  const int fd = ::open((proc + "/fd/1").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int queued = -1;
  const bool read = ::ioctl(fd, FIONREAD, &queued) == 0;
  ::close(fd);
  return read && queued == 0;
}

TEST_F(PipelineRun, AGentleStopLeavesAReadablePartialWithItsAudio) {
  // VSPipe writes 12 frames and then nothing: the stop ends it, FFmpeg finishes its file.
  make_clip(input, 30, "30", true);
  PipelineJob job = job_for(rt.scenario("slow", {{"frames", 100}, {"hang_after_frames", 12}}));
  job.audio_source = input.string();
  auto run = std::async(std::launch::async, [&] { return failure_of(job); });
  ASSERT_TRUE(tavro::testing::eventually([&] { return running.pids().ffmpeg && running.pids().vspipe; })) << log.all();
  ASSERT_TRUE(tavro::testing::eventually([&] { return frames_taken_in(static_cast<pid_t>(*running.pids().vspipe)); }))
      << "FFmpeg never took in the frames VSPipe wrote\n" << log.all();
  EXPECT_TRUE(running.finish_outputs(10s));
  // Kept under the partial name: nothing under the output's own name looks finished.
  const fs::path partial = partial_output_path(job.output);
  EXPECT_EQ(run.get(), stopped_text(KeptPartial{partial.string(), 12}));
  EXPECT_EQ(partial, rt.dir / "out" / "out.partial.mp4");
  EXPECT_FALSE(fs::exists(job.output));
  EXPECT_EQ(probe_stream(partial, "v:0", "nb_read_frames", true), "12");
  EXPECT_EQ(probe_stream(partial, "a:0", "codec_type"), "audio") << log.all();
  EXPECT_TRUE(log.has(std::string(kPartialOutputLinePrefix) + partial.string())) << log.all();
  EXPECT_FALSE(running.has_children());
}

// The partial output holds each frame once it is encoded, not once the writer's buffer fills: a
// run killed outright (a crash, a cancel) keeps every frame its encoder finished, however small,
// but the newest (a fragment is closed when the next frame gives its duration).
TEST_F(PipelineRun, APartialBeingWrittenHoldsEveryEncodedFrame) {
  PipelineJob job = job_for(rt.scenario("slow", {{"frames", 100}, {"hang_after_frames", 12}}));
  job.ffmpeg_params = "-c:v libx264 -preset ultrafast -tune zerolatency -threads 1";
  auto run = std::async(std::launch::async, [&] { return failure_of(job); });
  ASSERT_TRUE(tavro::testing::eventually([&] { return running.pids().ffmpeg && running.pids().vspipe; })) << log.all();
  ASSERT_TRUE(tavro::testing::eventually([&] { return frames_taken_in(static_cast<pid_t>(*running.pids().vspipe)); }))
      << "FFmpeg never took in the frames VSPipe wrote\n" << log.all();
  const fs::path partial = partial_output_path(job.output);
  EXPECT_TRUE(tavro::testing::eventually([&] { return probe_stream(partial, "v:0", "nb_read_frames", true) == "11"; }))
      << "the partial holds " << probe_stream(partial, "v:0", "nb_read_frames", true) << " of 12 encoded frames";
  running.stop_all();
  run.get();
}

// A job cancelled from the outside (its whole tree killed) keeps what its encoder wrote: the check
// that the partial can be read runs after the cancel, when the job's group starts no more children.
TEST_F(PipelineRun, ACancelledJobKeepsItsReadablePartial) {
  auto group = std::make_shared<tavro::process::JobGroup>();
  const auto grouped = grouped_media_tools(std::make_shared<PathMediaTools>(), group);
  PipelineJob job = job_for(rt.scenario("slow", {{"frames", 100}, {"hang_after_frames", 12}}));
  job.ffmpeg_params = "-c:v libx264 -preset ultrafast -tune zerolatency -threads 1";
  auto run = std::async(std::launch::async, [&] {
    PipelineServices s{log.sink(), host, *grouped, running, outputs, &preview};
    s.partial_outputs = &partial_outputs;
    s.adapter_for = [this](JobKind) -> const tavro::engine::EngineScript& { return adapter; };
    s.group = group;
    try {
      run_pipeline_job(s, job);
    } catch (const PipelineError& e) {
      return std::string(e.what());
    }
    return std::string("<success>");
  });
  const fs::path partial = partial_output_path(job.output);
  ASSERT_TRUE(tavro::testing::eventually([&] { return probe_stream(partial, "v:0", "nb_read_frames", true) == "11"; }))
      << log.all();
  ASSERT_GE(group->members().size(), 2u) << "VSPipe and FFmpeg are the job's children";
  // Held still, FFmpeg cannot finish its file on the end of its input before the kill reaches it.
  const auto ffmpeg = running.pids().ffmpeg;
  ASSERT_TRUE(ffmpeg);
  ::kill(static_cast<pid_t>(*ffmpeg), SIGSTOP);
  EXPECT_TRUE(group->cancel().failures.empty());
  const std::string answer = run.get();
  const int frames = std::atoi(probe_stream(partial, "v:0", "nb_read_frames", true).c_str());
  EXPECT_GE(frames, 11) << "the cancelled job's partial was removed\n" << log.all();
  EXPECT_EQ(answer, stopped_text(KeptPartial{partial.string(), static_cast<std::uint64_t>(frames)})) << log.all();
  EXPECT_EQ(latest_partial_output_left(partial_outputs, rt.app_data / ".tavro", [](const fs::path&) { return true; }), partial);
}

// An encoder held back from the outside: frozen, and let go every `period` only until one more
// frame is in its output (its file grows: each frame is a fragment of its own, handed to the file
// at once). Its last frames take a period each, however much one tick of processor time encodes.
class EncoderBrake {
 public:
  EncoderBrake(pid_t pid, fs::path output, std::chrono::milliseconds period) : pid_(pid) {
    ::kill(pid_, SIGSTOP);
    thread_ = std::thread([this, output = std::move(output), period] {
      auto size = [&] {
        std::error_code ec;
        const auto bytes = fs::file_size(output, ec);
        return ec ? 0 : bytes;
      };
      while (!done_ && !process_gone(pid_)) {
        std::this_thread::sleep_for(period);
        const auto before = size();
        ::kill(pid_, SIGCONT);
        for (const auto until = std::chrono::steady_clock::now() + 30s;
             size() == before && !process_gone(pid_) && std::chrono::steady_clock::now() < until;)
          std::this_thread::sleep_for(200us);
        ::kill(pid_, SIGSTOP);
        ++slices_;
      }
    });
  }
  ~EncoderBrake() {
    done_ = true;
    thread_.join();
    ::kill(pid_, SIGCONT);
  }
  int slices() const { return slices_; }

 private:
  pid_t pid_;
  std::atomic<bool> done_{false};
  std::atomic<int> slices_{0};
  std::thread thread_;
};

TEST_F(PipelineRun, AStopWaitsForAnEncoderAsLongAsItMakesProgress) {
  // x264 holds its look-ahead frames back: after the stop it still has 30 frames to encode. The
  // encoder is frozen when the stop starts and then let go a frame at a time, one every 400 ms:
  // 30 frames take about 12 s, four times the stall window, however fast the machine encodes.
  make_clip(input, 60, "30", true);
  PipelineJob job = job_for(rt.scenario("slow-tail", {{"frames", 60}, {"hang_after_frames", 30}, {"width", 640}, {"height", 360}}));
  job.ffmpeg_params = "-c:v libx264 -preset medium -threads 1 -crf 20";
  job.audio_source = input.string();
  auto run = std::async(std::launch::async, [&] { return failure_of(job); });
  ASSERT_TRUE(tavro::testing::eventually([&] { return running.pids().ffmpeg && running.pids().vspipe; })) << log.all();
  ASSERT_TRUE(tavro::testing::eventually([&] { return frames_taken_in(static_cast<pid_t>(*running.pids().vspipe)); }))
      << "FFmpeg never took in the frames VSPipe wrote\n" << log.all();
  const auto ffmpeg = static_cast<pid_t>(*running.pids().ffmpeg);
  const fs::path partial = partial_output_path(job.output);
  {
    EncoderBrake brake(ffmpeg, partial, 400ms);
    const auto started = std::chrono::steady_clock::now();
    const bool finished = running.finish_outputs(3s);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(finished) << "gave up after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                          << " ms and " << brake.slices() << " slices\n" << log.all();
    // The wait outlasted the stall window: the encoder's progress kept it going.
    EXPECT_GT(took, 3s) << brake.slices() << " slices";
    if (!finished) running.stop_all();
  }
  EXPECT_EQ(run.get(), stopped_text(KeptPartial{partial.string(), 30}));
  EXPECT_EQ(probe_stream(partial, "v:0", "nb_read_frames", true), "30") << log.all();
  EXPECT_EQ(probe_stream(partial, "a:0", "codec_type"), "audio") << log.all();
}

TEST_F(PipelineRun, AStopGivesUpOnAnEncoderThatMakesNoProgress) {
  make_clip(input, 30, "30", false);
  PipelineJob job = job_for(rt.scenario("stalled", {{"frames", 60}, {"hang_after_frames", 12}}));
  auto run = std::async(std::launch::async, [&] { return failure_of(job); });
  ASSERT_TRUE(tavro::testing::eventually([&] { return running.pids().ffmpeg && running.pids().vspipe; })) << log.all();
  ASSERT_TRUE(tavro::testing::eventually([&] { return frames_taken_in(static_cast<pid_t>(*running.pids().vspipe)); }));
  const auto ffmpeg = static_cast<pid_t>(*running.pids().ffmpeg);
  ::kill(ffmpeg, SIGSTOP);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(running.finish_outputs(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  running.stop_all();
  ::kill(ffmpeg, SIGCONT);
  EXPECT_NE(run.get(), "<success>");
  EXPECT_FALSE(running.has_children());
}

// Another FFmpeg of this process working beside the stalled run (a GIF encode, a probe) is no
// progress of the run's: the stop gives up on the run's encoder as if it ran alone.
TEST_F(PipelineRun, AStopGivesUpOnAStalledEncoderWhileAnotherFfmpegWorks) {
  make_clip(input, 30, "30", false);
  PipelineJob job = job_for(rt.scenario("stalled", {{"frames", 60}, {"hang_after_frames", 12}}));
  auto run = std::async(std::launch::async, [&] { return failure_of(job); });
  ASSERT_TRUE(tavro::testing::eventually([&] { return running.pids().ffmpeg && running.pids().vspipe; })) << log.all();
  ASSERT_TRUE(tavro::testing::eventually([&] { return frames_taken_in(static_cast<pid_t>(*running.pids().vspipe)); }));
  // Busy for two minutes at its input's own pace.
  tavro::process::ChildCommand busy("ffmpeg");
  busy.args({"-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25", "-t", "120", "-f", "null", "-"});
  busy.stdin_stream(tavro::process::Stdio::null());
  tavro::process::Child beside = tavro::process::spawn(busy);
  const auto ffmpeg = static_cast<pid_t>(*running.pids().ffmpeg);
  ::kill(ffmpeg, SIGSTOP);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(running.finish_outputs(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_FALSE(beside.wait_for(0ms)) << "the FFmpeg beside the run ended before the stop gave up";
  beside.kill_group();
  beside.wait();
  running.stop_all();
  ::kill(ffmpeg, SIGCONT);
  EXPECT_NE(run.get(), "<success>");
}

TEST_F(PipelineRun, AnOutputHeldOrKeptIsNeverWrittenOver) {
  // A run that keeps existing files writes the next free name; the finished file stays as it was.
  PipelineJob first = job_for(rt.scenario("three", {{"frames", 3}}));
  ASSERT_EQ(failure_of(first), "<success>") << log.all();
  const auto size = fs::file_size(first.output);
  auto s = services();
  s.keep_existing_outputs = true;
  run_pipeline_job(s, job_for(first.model));
  EXPECT_EQ(fs::file_size(first.output), size);
  EXPECT_EQ(probe_stream(rt.dir / "out" / "out (2).mp4", "v:0", "nb_read_frames", true), "3");
  EXPECT_TRUE(log.has("[DEBUG] Output file should be at: " + (rt.dir / "out" / "out (2).mp4").string()));

  // Held names: a second holder of one path gets "(2)", then "(3)"; a released name is free again.
  const fs::path wanted = rt.dir / "held" / "clip.mkv";
  std::optional<OutputReservation> a(std::in_place, outputs, wanted, false);
  {
    const fs::path respelled = rt.dir / "held" / ".." / "held" / "clip.mkv";
    OutputReservation b(outputs, wanted, false), c(outputs, respelled, false);
    EXPECT_EQ(a->path(), wanted);
    EXPECT_EQ(b.path(), rt.dir / "held" / "clip (2).mkv");
    EXPECT_EQ(c.path(), numbered_output_path(respelled, 3)) << "another spelling of one file";
  }
  EXPECT_EQ(OutputReservation(outputs, wanted, false).path(), rt.dir / "held" / "clip (2).mkv");
  a.reset();
  EXPECT_EQ(OutputReservation(outputs, wanted, false).path(), wanted);
}

TEST_F(PipelineRun, ARunWritesBesideAHeldOutputAndHoldsItsOwnOnlyWhileItRuns) {
  const fs::path model = rt.scenario("three", {{"frames", 3}});
  const fs::path wanted = rt.dir / "out" / "out.mp4", beside = rt.dir / "out" / "out (2).mp4";
  const OutputReservation ours(outputs, wanted, false);
  ASSERT_EQ(failure_of(job_for(model)), "<success>") << log.all();
  EXPECT_TRUE(log.has("[tavro] Output " + wanted.string() + " is taken; writing " + beside.string() + " instead"));
  EXPECT_EQ(probe_stream(beside, "v:0", "nb_read_frames", true), "3");
  // The run's hold on the name it wrote ended with it, also when the run fails.
  EXPECT_EQ(OutputReservation(outputs, beside, false).path(), beside);
  const fs::path failing = rt.scenario("crashy", {{"crash_first_runs", 100}});
  EXPECT_NE(failure_of(job_for(failing, "failed.mp4")), "<success>");
  EXPECT_EQ(OutputReservation(outputs, rt.dir / "out" / "failed.mp4", false).path(), rt.dir / "out" / "failed.mp4");
}

TEST_F(PipelineRun, NoRetryStartsAfterAStop) {
  PipelineJob job = job_for(rt.scenario("crashy", {{"crash_first_runs", 100}}));
  auto s = services();
  s.retry_second = 60s;  // the back-off would last two minutes
  auto run = std::async(std::launch::async, [&] {
    try {
      run_pipeline_job(s, job);
    } catch (const PipelineError& e) {
      return std::string(e.what());
    }
    return std::string("<success>");
  });
  ASSERT_TRUE(tavro::testing::eventually([&] { return log.has_containing("Transient backend crash detected (attempt 1/3)"); }))
      << log.all();
  running.stop_all();
  ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(run.get(), stopped_text(std::nullopt));
  EXPECT_EQ(read_text(rt.scripts / "crashy.json.count"), "1");
}

TEST(PipelineFailureTexts, TransientTestAndWording) {
  EXPECT_TRUE(is_transient_backend_crash("[yuv4mpegpipe @ 0x1] HEADER TOO LARGE.", "Segmentation fault"));
  EXPECT_TRUE(is_transient_backend_crash("pipe:: Invalid argument", ""));
  EXPECT_FALSE(is_transient_backend_crash("Header too large.", "CUDA Out Of Memory"));
  EXPECT_FALSE(is_transient_backend_crash("invalid argument", "model.onnx not found"));
  EXPECT_FALSE(is_transient_backend_crash("Conversion failed!", ""));
  EXPECT_EQ(ffmpeg_failed_text("", ""), "Pipeline failed: FFmpeg failed");
  EXPECT_EQ(ffmpeg_failed_text("a | b", ""), "Pipeline failed: FFmpeg failed. ffmpeg_stderr=[a | b] vspipe_stderr=[]");
  EXPECT_EQ(backend_crash_text("Upscaling"),
            "Pipeline failed: The inference backend crashed before producing any video output. This is a native-code "
            "crash (not a Python error) in the Upscaling runtime. The FFmpeg 'Header too large' error is a side-effect "
            "of the empty pipe — not the root cause.");
  EXPECT_EQ(retry_delay_seconds(1), 2u);
  EXPECT_EQ(retry_delay_seconds(2), 4u);
  EXPECT_EQ(retry_delay_seconds(3), 8u);
}

// The engine is expected to hand over the input's frames at its own rate: clearly fewer is no
// result. The run fails with the count and keeps what was written, with its sound, as the partial
// output; a shortfall within the last input frames' worth is an engine ending early, not a loss.
TEST_F(PipelineRun, AShortOutputFailsWithItsFrameCountAndKeepsWhatWasWritten) {
  make_clip(input, 50, "25", true);
  struct Case {
    int frames;
    const char* fps;
    std::optional<int> expected;  // the count the failure names; none: the run succeeds
  } cases[] = {
      {50, "25/1", std::nullopt},
      {48, "25/1", std::nullopt},  // two frames short
      {20, "25/1", 50},
      {96, "50/1", std::nullopt},  // a 2x interpolation ending two input frames early
      {90, "50/1", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " at " + c.fps);
    const std::string name = "short_" + std::to_string(c.frames) + "_" + std::string(c.fps).substr(0, 2) + ".mp4";
    PipelineJob job = job_for(rt.scenario("short", {{"frames", c.frames}, {"fps", c.fps}}), name);
    job.audio_source = input.string();
    const fs::path partial = partial_output_path(job.output);
    const std::string result = failure_of(job);
    if (!c.expected) {
      EXPECT_EQ(result, "<success>") << log.all();
      EXPECT_EQ(probe_stream(job.output, "v:0", "nb_read_frames", true), std::to_string(c.frames));
      continue;
    }
    EXPECT_EQ(result, short_output_text(c.frames, *c.expected, partial.string()));
    EXPECT_FALSE(fs::exists(job.output));
    EXPECT_EQ(probe_stream(partial, "v:0", "nb_read_frames", true), std::to_string(c.frames));
    EXPECT_EQ(probe_stream(partial, "a:0", "codec_type"), "audio");
    EXPECT_TRUE(log.has(std::string(kPartialOutputLinePrefix) + partial.string())) << log.all();
    EXPECT_EQ(latest_partial_output_left(partial_outputs, rt.app_data / ".tavro", [](const fs::path&) { return true; }), partial);
  }
}

// The input's frames as the run expects them, read from the container's header where it states
// them (the count in MP4, the length in Matroska, less a late start) and from ffprobe otherwise (a
// raw stream states neither); a rate that varies gives no count.
TEST_F(PipelineRun, TheInputsFramesAreReadFromWhatItsContainerStates) {
  // The second half of the frames three times as long: MP4 states the varying rate, Matroska
  // states a length at the nominal rate (5.92 s at 25).
  make_clip(rt.dir / "even.mp4", 50, "25", false);
  for (const char* vfr : {"vfr.mp4", "vfr.mkv"})
    ASSERT_TRUE(run_tool("ffmpeg", {"-y", "-v", "error", "-i", (rt.dir / "even.mp4").string(), "-vf",
                                    "setpts='if(lt(N,25),N,N*3)/25/TB'", "-fps_mode", "vfr", "-c:v", "libx264",
                                    "-preset", "ultrafast", (rt.dir / vfr).string()})
                    .status.success());
  struct Case {
    std::string name;
    std::optional<std::uint64_t> frames;
  } cases[] = {{"clip.mp4", 50}, {"clip.mkv", 50}, {"clip.h264", std::nullopt}, {"vfr.mp4", std::nullopt}, {"vfr.mkv", 148},
               {"late.mkv", 50}};
  // The video after the sound: Matroska states its length as the time its last frame ends.
  ASSERT_TRUE(run_tool("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "sine=duration=2", "-itsoffset", "0.023", "-i",
                                  (rt.dir / "even.mp4").string(), "-map", "1:v", "-map", "0:a", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-bf", "0", "-c:a", "aac", (rt.dir / "late.mkv").string()})
                  .status.success());
  PathMediaTools tools;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = rt.dir / c.name;
    if (!fs::exists(file)) make_clip(file, 50, "25", false);
    const auto facts = probe_input_video_frames(tools, file);
    ASSERT_EQ(facts.has_value(), c.frames.has_value()) << (facts ? facts->frames : 0);
    if (!facts) continue;
    EXPECT_EQ(facts->frames, *c.frames);
    EXPECT_EQ(facts->rate_num * 1, 25 * facts->rate_den);
  }
}

// A source whose sound was to be copied and that is gone when the re-mux comes: the run still
// completes (the re-mux is not fatal) and says why its output has no sound.
TEST_F(PipelineRun, ASourceGoneBeforeTheRemuxIsReportedWithTheFinishedRun) {
  make_clip(input, 30, "30", true);
  const fs::path sound = rt.dir / "sound.mp4";
  fs::copy_file(input, sound);
  PipelineJob job = job_for(rt.scenario("gone", {{"frames", 30}, {"frame_delay_ms", 100}, {"progress", "json"}}));
  job.audio_source = sound.string();
  auto s = services();
  auto run = std::async(std::launch::async, [&] { return run_pipeline_job(s, job); });
  ASSERT_TRUE(tavro::testing::eventually([&] { return log.has_containing("\"frame\":5,"); })) << log.all();
  fs::remove(sound);
  const PipelineRunResult result = run.get();
  ASSERT_TRUE(result.sound_problem) << log.all();
  EXPECT_EQ(*result.sound_problem, sound.string() + " no longer exists");
  EXPECT_EQ(probe_stream(job.output, "a:0", "codec_type"), "");
  EXPECT_TRUE(log.has("[tavro] Audio mux failed (non-fatal): " + sound.string() + " no longer exists")) << log.all();
}

// What a run killed outright listed as being written is settled at the next start: a partial that
// holds readable video stays for a resume, anything else that has a partial output's name goes
// (a checked write's "<stem>.partial-<pid>.<ext>" too), and nothing else is touched: not a file
// in a place the check refuses, readable or not, nor one reached through a link.
TEST(PartialOutputLedger, AStartKeepsReadablePartialsOfAGoneRunAndRemovesTheRest) {
  TempDir dir;
  const fs::path tavro = dir / ".tavro", out = dir / "out", elsewhere = dir / "elsewhere";
  fs::create_directories(out);
  fs::create_directories(elsewhere);
  const fs::path readable = out / "clip_esrgan_2x.partial.mp4", cut = out / "cut.partial.mp4",
                 empty = out / "empty.partial.mkv", finished = out / "finished.mp4", linked = out / "linked.partial.mp4",
                 export_cut = out / "export.partial-4242.mp4", precious = elsewhere / "precious.partial.mp4",
                 precious_video = elsewhere / "video.partial.mp4";
  make_clip(readable, 5, "25", false);
  make_clip(precious_video, 5, "25", false);
  write_text(cut, std::string("\0\0\0\x1c" "ftypisom\0\0\x02\0isomiso2avc1mp41", 28));
  write_text(export_cut, std::string("\0\0\0\x1c" "ftypisom", 12));
  write_text(precious, "the user's own file");
  write_text(empty, "");
  write_text(finished, "a result the ledger names by mistake");
  fs::create_symlink(finished, linked);
  fs::create_directory_symlink(elsewhere, out / "link");
  const std::string gone = "999999999-1";  // no such process
  write_text(partial_ledger_dir(tavro) / gone,
             readable.string() + "\n" + cut.string() + "\n" + empty.string() + "\n" + finished.string() + "\n" +
                 linked.string() + "\n" + (out / "never-written.partial.mp4").string() + "\n" + export_cut.string() +
                 "\n" + precious.string() + "\n" + precious_video.string() + "\n" +
                 (out / "link" / "precious.partial.mp4").string() + "\n");
  const PlaceCheck in_out = [&](const fs::path& p) { return p.parent_path() == out || p.parent_path() == out / "link"; };
  // A run still running (this one) keeps its own ledger and what it lists.
  const fs::path running_partial = out / "running.partial.mp4";
  write_text(running_partial, "being written");
  PartialOutputRecords records;
  const WritingPartialOutput writing(records, tavro, running_partial);

  PathMediaTools tools;
  const auto settled = settle_partial_outputs_of_gone_runs(records, tavro, tools, in_out);
  EXPECT_EQ(settled.kept, std::vector<fs::path>{readable});
  EXPECT_EQ(settled.removed, (std::vector<fs::path>{cut, empty, export_cut}));
  EXPECT_TRUE(fs::exists(precious));
  EXPECT_TRUE(fs::exists(precious_video));
  EXPECT_TRUE(fs::exists(readable));
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_TRUE(fs::exists(finished));
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_TRUE(fs::exists(running_partial));
  EXPECT_FALSE(fs::exists(partial_ledger_dir(tavro) / gone));
  EXPECT_EQ(latest_partial_output_left(records, tavro, in_out), readable);
  // The list of partials left behind is not trusted either: one in a refused place is never named.
  write_text(partial_ledger_dir(tavro) / "left", precious_video.string() + "\n");
  EXPECT_EQ(latest_partial_output_left(records, tavro, in_out), std::nullopt);
  EXPECT_EQ(latest_partial_output_left(records, tavro, [](const fs::path&) { return true; }), precious_video);
}

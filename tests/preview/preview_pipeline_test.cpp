// A processing run with the preview on (VSPipe stand-in, Debian's FFmpeg): its JPEG frames reach a
// client of the preview socket, and its stream ends when FFmpeg does.
#include "core/preview/pipeline_preview_adapter.h"
#include "core/pipeline/pipeline_job_factory.h"
#include "core/pipeline/output_reservations.h"
#include "core/pipeline/run_pipeline_job.h"
#include "pipeline/pipeline_test_support.h"
#include "core/preview/preview_packet.h"
#include "preview/preview_test_support.h"

namespace tavro::testing {
namespace {

using Json = nlohmann::ordered_json;
using PreviewPipelineRun = PreviewFixture;

TEST_F(PreviewPipelineRun, JobFramesReachTheSocketAsJpegPackets) {
  namespace pt = pipeline::test;
  pt::FakeRuntime rt;
  pt::TestHost host{rt};
  pt::ScriptedAdapter adapter;
  pt::LogRecorder log;
  pipeline::PathMediaTools tools;
  preview::PipelinePreviewAdapter preview(*service, preview::preview_host(shell.handle));
  pipeline::RunningPipelines running;
  pipeline::OutputReservations outputs;
  pipeline::PipelineServices services{log.sink(), host, tools, running, outputs, &preview};
  services.adapter_for = [&](engine::JobKind) -> const engine::EngineScript& { return adapter; };

  const auto input = rt.dir / "source.mp4";
  pt::make_clip(input, 12, "30", false, "160x90");
  auto job = pipeline::new_pipeline_job(input.string(), (rt.dir / "out.mp4").string(), engine::JobKind::Upscaling);
  job.model = rt.scenario("ok", {{"frames", 12}}).string();
  job.ffmpeg_params = "-c:v libx264 -preset ultrafast -crf 35";
  job.preview_enabled = true;

  WsTestClient client;
  ASSERT_EQ(client.connect(port(), std::string("tavro://localhost"), 0, target()), 0);
  ASSERT_TRUE(wait_receivers(1));
  pipeline::run_pipeline_job(services, job);

  auto started = client.read_text();
  ASSERT_TRUE(started);
  const std::string id = Json::parse(*started)["streamId"];
  EXPECT_EQ(id.rfind("job-", 0), 0u);
  std::size_t frames = 0;
  for (;;) {
    auto m = client.read();
    ASSERT_TRUE(m) << "the stream did not end";
    if (!m->binary) {
      EXPECT_EQ(m->data, R"({"streamId":")" + id + R"(","type":"stream-ended"})");
      break;
    }
    ++frames;
    const std::string jpeg = m->data.substr(2 + id.size() + 8);
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  }
  // The client kept up, but the run may have written frames faster than it read them.
  EXPECT_GE(frames, 1u);
  EXPECT_LE(frames, 12u);
  EXPECT_TRUE(events.wait_for("preview-stream-ended", Json{{"streamId", id}}));
}

}  // namespace
}  // namespace tavro::testing

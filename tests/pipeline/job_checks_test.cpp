/*
 * Checks what a job verifies before its main work starts: the output name, the enlarged size, the
 * number of source frames, GIF input and a PyTorch with CUDA. Name and size checks are pure
 * functions fed from tables, while the frame and GIF tests run real FFmpeg tools on small
 * generated clips. The PyTorch tests use a fake runtime whose Python answers from a JSON file, so
 * no GPU is needed. Refusals arrive as a PipelineError, and the tests compare its exact text.
 */
#include "core/pipeline/job_input_checks.h"
#include "core/pipeline/job_preflight.h"
#include "core/pipeline/pipeline_error.h"
#include "pipeline_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace tavro::pipeline;
using namespace tavro::pipeline::test;

namespace {

// Turns a call into text, so that success and refusal can be compared in the same way. Only
// PipelineError is caught; another exception type passes through and fails the test.
template <typename F>
std::string failure_of(F&& f) {
  try {
    f();
  } catch (const PipelineError& e) {
    return e.what();
  }
  return "<no failure>";
}

}  // namespace

// An ending counts as an extension only if it looks like a container's: webm and m2ts stay, while
// x, abcdef, m-4 and Movie get .mp4 added. Spaces around a name are kept, but a name of spaces
// alone is empty. The order of the checks shows in the messages: ".." has its own text, although
// it also starts with a dot, and "../x" is reported for its separator. A drive prefix is a letter
// and a colon, so "1:clip" passes.
TEST(PipelineJobChecks, CustomOutputNames) {
  struct Case {
    const char* name;
    const char* result;  // or the failure text
  } cases[] = {
      {"  clip  ", "  clip  .mp4"},
      {"clip.mp4", "clip.mp4"},
      {"clip.webm", "clip.webm"},
      {"clip.m2ts", "clip.m2ts"},
      {"clip.x", "clip.x.mp4"},
      {"clip.abcdef", "clip.abcdef.mp4"},
      {"clip.m-4", "clip.m-4.mp4"},
      {"My.Movie", "My.Movie.mp4"},  // a dotted title is no container extension
      {"1:clip", "1:clip.mp4"},
      {"   ", "Custom output filename cannot be empty"},
      {"a\tb", "Custom output filename cannot contain control characters"},
      {"a\u0085b", "Custom output filename cannot contain control characters"},
      {"..", "Custom output filename cannot be '.' or '..'"},
      {"...", "Custom output filename cannot start with '.' or '~'"},
      {".hidden", "Custom output filename cannot start with '.' or '~'"},
      {"~x", "Custom output filename cannot start with '.' or '~'"},
      {"a\\b", "Custom output filename cannot contain path separators"},
      {"../x", "Custom output filename cannot contain path separators"},
      {"C:clip", "Custom output filename cannot use a drive prefix"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      // The model name and the "_2x" suffix are passed but do not appear in the results, because a
      // custom name replaces the generated one.
      got = validate_output_filename("in.mov", "m", ".mp4", std::string(c.name), "_2x");
    } catch (const PipelineError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.result) << c.name;
  }
}

// The name is built as input stem, model stem and suffix. Only the last extension goes:
// "Intro.Take1.mov" keeps ".Take1", and "rife_v4.6" becomes "rife_v4". Dots in front of the wanted
// extension are normalised, so "mkv" and "..mp4" both end up with a single dot. A backslash also
// separates folders in the model path. A frame sequence gets "-frames" in place of suffix and
// extension, and ".profile" is a whole stem.
TEST(PipelineJobChecks, DefaultOutputNames) {
  EXPECT_EQ(validate_output_filename("/clips/Intro.Take1.mov", "models/realesrgan-x4plus.onnx", ".mp4", std::nullopt, "_4x"),
            "Intro.Take1_realesrgan-x4plus_4x.mp4");
  EXPECT_EQ(validate_output_filename("movie", "rife_v4.6", "mkv", std::nullopt, "_2x"), "movie_rife_v4_2x.mkv");
  EXPECT_EQ(validate_output_filename("a.mp4", "m", "..mp4", std::nullopt, ""), "a_m.mp4");
  EXPECT_EQ(validate_output_filename("a.mp4", "m", "", std::nullopt, ""), "a_m.");
  EXPECT_EQ(validate_output_filename("/x/.profile", "C:\\m\\net.pth", "PNG Frame Sequence", std::nullopt, "_2x"),
            ".profile_net-frames");
}

// The extension reaches a path, so a separator, space, newline or inner dot refuses it, and so do
// eleven letters. A custom name does not bypass the check. One leading dot is accepted and the
// letter case is kept, as in ".M2TS". The two frame sequence labels are the exception to the token
// rule, but only as whole text: "../Frame Sequence" is refused.
TEST(PipelineJobChecks, ExtensionIsAShortToken) {
  const std::string refused = "Invalid output extension: it must be a short token of letters and digits, such as mp4";
  struct Case {
    const char* extension;
    std::optional<std::string> custom;
    std::string result;
  } cases[] = {
      {"mkv/../../escaped.mp4", std::nullopt, refused},
      {"mkv/../../escaped.mp4", "clip", refused},
      {"mp4\\..\\x", std::nullopt, refused},
      {"mp4 ", std::nullopt, refused},
      {"m.p4", std::nullopt, refused},
      {"mp4\n", std::nullopt, refused},
      {"abcdefghijk", std::nullopt, refused},
      {"../Frame Sequence", "clip", refused},
      {"webm", "clip", "clip.webm"},
      {".M2TS", std::nullopt, "a_m.M2TS"},
      {"PNG Frame Sequence", std::nullopt, "a_m-frames"},
      {"Frame Sequence", std::nullopt, "a_m-frames"},
  };
  // The returned name is thrown as a PipelineError, so failure_of gives back either the accepted
  // name or the refusal, and one column of expected text covers both.
  for (const auto& c : cases)
    EXPECT_EQ(failure_of([&] { throw PipelineError(validate_output_filename("/v/a.mov", "m", c.extension, c.custom, "")); }),
              c.result)
        << c.extension;
}

TEST(PipelineJobChecks, UpscaleLimits) {
  // This is 15360x8640, about 133 million pixels, which is within both limits; 4096 × 5 = 20480
  // below breaks the side limit.
  EXPECT_EQ(failure_of([] { check_upscale_limits(1920, 1080, 8); }), "<no failure>");
  EXPECT_EQ(failure_of([] { check_upscale_limits(4096, 4096, 5); }),
            "Requested output 20480x20480 (scale 5x) exceeds FFmpeg-safe limits (max side: 16384, max pixels: "
            "268435456); reduce scale or set a lower max resolution.");
  // The side 1 × 4294967295 is the largest 32-bit value, so it does not overflow and is refused by
  // the size limit. The next case, 2 × 2147483648 = 4294967296, is one more and is reported as an
  // overflow, separately for width and height.
  EXPECT_EQ(failure_of([] { check_upscale_limits(1, 1, 4294967295u); }).substr(0, 39),
            "Requested output 4294967295x4294967295 ");
  EXPECT_EQ(failure_of([] { check_upscale_limits(2, 1, 2147483648u); }), "Upscaled width overflow for 2x2147483648");
  EXPECT_EQ(failure_of([] { check_upscale_limits(1, 2, 2147483648u); }), "Upscaled height overflow for 2x2147483648");
  EXPECT_EQ(failure_of([] { check_upscale_limits(0, 5, 2); }), "Invalid input dimensions 0x5 (must be > 0)");
  EXPECT_EQ(failure_of([] { check_upscale_limits(5, 5, 0); }), "Invalid upscale factor 0 (must be >= 1)");
}

// The need can come from the separate backend value or from the end of the engine name. Case,
// outer spaces and the choice between underscore and hyphen do not matter, but plain "pytorch" is
// not enough.
TEST(PipelineJobChecks, CudaTorchNeed) {
  EXPECT_TRUE(backend_requires_cuda_torch("Real-ESRGAN", std::string("  PyTorch_CUDA ")));
  EXPECT_TRUE(backend_requires_cuda_torch("esrgan-pytorch_cuda", std::nullopt));
  EXPECT_FALSE(backend_requires_cuda_torch("esrgan", std::string("pytorch")));
  EXPECT_FALSE(backend_requires_cuda_torch("Real-ESRGAN", std::string("ncnn")));
}

TEST(PipelineJobChecks, CurrentDirChecked) {
  EXPECT_EQ(current_dir_checked("/abs/out"), "/abs/out");
  EXPECT_EQ(current_dir_checked("rel"), fs::current_path() / "rel");
}

TEST(PipelineJobChecks, MinimumFramesProbedWithFfprobe) {
  TempDir dir;
  PathMediaTools tools;
  make_clip(dir / "one.mp4", 1, "30", false);
  make_clip(dir / "-two.mp4", 2, "30", false);  // a name that looks like an option
  EXPECT_EQ(failure_of([&] { ensure_min_source_frames(tools, (dir / "one.mp4").string(), 2, "Interpolation"); }),
            "Interpolation requires at least 2 frames, but the selected clip has 1.");
  EXPECT_EQ(failure_of([&] { ensure_min_source_frames(tools, (dir / "-two.mp4").string(), 2, "Interpolation"); }),
            "<no failure>");
  EXPECT_EQ(failure_of([&] { ensure_min_source_frames(tools, (dir / "missing.mp4").string(), 1, "X"); }),
            "<no failure>");  // a minimum of 1 starts nothing
  // With a minimum of 2 the same missing file is really probed, and the exit status of ffprobe
  // becomes part of the message.
  EXPECT_EQ(failure_of([&] { ensure_min_source_frames(tools, (dir / "missing.mp4").string(), 2, "Interpolation"); }),
            "Failed to inspect source frame count for Interpolation (ffprobe exited with status exit code: 1).");
}

TEST(PipelineJobChecks, GifInputsAreConvertedOthersPassThrough) {
  TempDir dir;
  PathMediaTools tools;
  LogRecorder log;
  auto gif = run_tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=32x32:rate=10",
                                 "-frames:v", "5", (dir / "Anim.GIF").string()});
  ASSERT_TRUE(gif.status.success()) << gif.err;
  const fs::path cache = dir / "cache" / "jobs" / "j1";
  // Neither file exists, so the answer comes from the name alone: ".gifv" is another extension,
  // and "gif" is a name without one. Both paths come back unchanged, and the cache folder is not
  // created for them.
  EXPECT_EQ(convert_gif_for_job(tools, log.sink(), (dir / "clip.gifv").string(), cache), (dir / "clip.gifv").string());
  EXPECT_EQ(convert_gif_for_job(tools, log.sink(), (dir / "gif").string(), cache), (dir / "gif").string());
  EXPECT_FALSE(fs::exists(cache));
  // The upper-case extension is recognised as well. The converted file keeps the stem and goes
  // into the job's cache folder, which is created at this point.
  const std::string converted = convert_gif_for_job(tools, log.sink(), (dir / "Anim.GIF").string(), cache);
  EXPECT_EQ(converted, (cache / "Anim.mkv").string());
  // All five generated frames are still there after the conversion.
  EXPECT_EQ(probe_stream(converted, "v:0", "nb_read_frames", true), "5");
  // The recorder has been shared by all calls so far, so this single line also shows that the two
  // passed-through names logged nothing.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[tavro] Converting GIF to video.."}));
  write_text(dir / "broken.gif", "not a gif");
  EXPECT_EQ(failure_of([&] { convert_gif_for_job(tools, log.sink(), (dir / "broken.gif").string(), cache); }),
            "GIF preparation has failed");
}

TEST(PipelineJobChecks, TorchCudaPreflightAsksTheRuntimesPython) {
  FakeRuntime rt;
  TestHost host(rt);
  // The fake Python reads this file to learn what to print, how to exit and where to record its
  // arguments and environment.
  const fs::path answer = rt.home / "python.exe.json";
  const fs::path record = rt.dir / "python-record.json";

  // The probe prints three fields separated by bars: the torch version, 1 or 0 for CUDA, and the
  // CUDA version. Here the middle field is 1, so the preflight passes.
  write_text(answer, json{{"stdout", "2.5.1+cu124|1|12.4"}, {"record_to", record.string()}}.dump());
  EXPECT_EQ(failure_of([&] { preflight_torch_cuda(host, "esrgan-pytorch-cuda", "Upscaling", std::nullopt); }),
            "<no failure>");
  // The record shows that the runtime's own Python was asked, with its home set and the user's
  // site packages switched off, so that a torch installed elsewhere cannot answer for it.
  json rec = json::parse(read_text(record));
  EXPECT_EQ(rec["argv"][1], "-c");
  EXPECT_EQ(rec["argv"][2], kTorchCudaProbe);
  EXPECT_EQ(rec["env"]["PYTHONHOME"], rt.home.string());
  EXPECT_EQ(rec["env"]["PYTHONNOUSERSITE"], "1");

  const std::string advice =
      "). Reinstall Dependencies (PyTorch + TensorRT stack) and ensure the bundled environment keeps a CUDA torch "
      "wheel; or choose a non-CUDA backend/engine.";
  // The middle field is 0, and the empty third field is reported as 'None'. The message quotes the
  // backend as the caller spelled it.
  write_text(answer, json{{"stdout", "2.5.1+cpu|0|"}}.dump());
  EXPECT_EQ(failure_of([&] { preflight_torch_cuda(host, "Real-ESRGAN", "Upscaling", std::string("PyTorch_CUDA")); }),
            "Upscaling backend 'PyTorch_CUDA' requires CUDA-enabled PyTorch, but bundled runtime reports CPU-only "
            "torch (torch='2.5.1+cpu', torch.version.cuda='None'" + advice);
  // An answer without bars counts as no CUDA. No backend was given here, so the message takes
  // 'pytorch-cuda' from the end of the engine name.
  write_text(answer, json{{"stdout", "2.5.1"}}.dump());
  EXPECT_EQ(failure_of([&] { preflight_torch_cuda(host, "x-pytorch-cuda", "Effect", std::nullopt); }),
            "Effect backend 'pytorch-cuda' requires CUDA-enabled PyTorch, but bundled runtime reports CPU-only torch "
            "(torch='2.5.1', torch.version.cuda='None'" + advice);
  // A probe that exits with an error gives a message of its own, without the advice to reinstall.
  write_text(answer, json{{"exit_code", 1}}.dump());
  EXPECT_EQ(failure_of([&] { preflight_torch_cuda(host, "x-pytorch-cuda", "Restoration", std::nullopt); }),
            "Restoration backend preflight failed while probing bundled PyTorch runtime: python probe exited with "
            "non-zero status");
  // No CUDA backend: Python is never asked.
  fs::remove(record);
  // The old record was removed first, as it would otherwise look like a new call. This answer
  // would write one if Python were started.
  write_text(answer, json{{"record_to", record.string()}}.dump());
  preflight_torch_cuda(host, "Real-ESRGAN", "Upscaling", std::string("ncnn"));
  EXPECT_FALSE(fs::exists(record));
  // A runtime without Python is reported as a failed lookup, before there is anything to probe.
  host.no_python = true;
  EXPECT_EQ(failure_of([&] { preflight_torch_cuda(host, "x-pytorch-cuda", "Upscaling", std::nullopt); }),
            "Failed to resolve bundled Python for Upscaling: Could not locate bundled Python environment");
}

TEST(PipelineJobChecks, TheTorchProbeJoinsTheHostsJobAndACancelledJobStartsNone) {
  FakeRuntime rt;
  TestHost host(rt);
  write_text(rt.home / "python.exe.json", json{{"stdout", "2.5.1+cu124|1|12.4"}}.dump());
  // Giving the host a job group makes the probe a member of it, and the group still lists the
  // probe after the preflight has returned.
  host.group = std::make_shared<tavro::process::JobGroup>();
  preflight_torch_cuda(host, "esrgan-pytorch-cuda", "Upscaling", std::nullopt);
  EXPECT_EQ(host.group->members().size(), 1u) << "the probe is one of the job's children";
  host.group->cancel();
  // Starting a child in a cancelled group fails with ECANCELED, which is reported as a failed
  // probe and not as missing CUDA. The member count stays at 1, so no second Python joined the
  // group.
  EXPECT_EQ(failure_of([&] { preflight_torch_cuda(host, "esrgan-pytorch-cuda", "Upscaling", std::nullopt); }),
            "Failed to probe PyTorch CUDA runtime for Upscaling: " + std::string(std::strerror(ECANCELED)));
  EXPECT_EQ(host.group->members().size(), 1u);
}

/*
 * Drives the step that turns a job's custom .pth model into an .onnx file before the job runs. A
 * small Python script stands in for the converter and writes its own arguments as the output, so
 * the tests can read back the command line it was given. Each test places files in a temporary
 * tree, calls the step, then checks the error text, the log and what is left on disk. Skipped,
 * reused, successful and failed conversions are covered.
 */
#include "core/engine/pth_conversion_step.h"

#include "core/engine/engine_script.h"
#include "fake_engine_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tavro::engine {
namespace {

namespace fs = std::filesystem;

// Records its arguments next to the output and writes a small output file.
constexpr const char* kRecordingConverter =
    "import sys\n"
    "out = sys.argv[sys.argv.index('--output') + 1]\n"
    "open(out, 'w').write(' '.join(sys.argv[1:]))\n"
    "print('converting', file=sys.stderr)\n";

// Sets up a working runtime and converter by default; tests for failures take one of them away or
// replace it. The backend is chosen through the engine label, such as "esrgan-trt".
class EngineModelConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so machines without this
    // interpreter report a skip and not a failure.
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    host.python = PythonRuntime{"/usr/bin/python3", "/usr"};
    host.tree.file("res/utils/convert_model_esrgan.py", kRecordingConverter);
  }

  PipelineJob job(std::string engine, std::optional<std::string> custom) const {
    PipelineJob j;
    j.kind = JobKind::Upscaling;
    j.engine = std::move(engine);
    j.model = "m";
    j.custom_payload = std::move(custom);
    return j;
  }

  // Runs the step; answers its failure text ("" on success) and the diagnostics it wrote.
  std::pair<std::string, std::string> prepare(const PipelineJob& j) const {
    ::testing::internal::CaptureStderr();
    std::string error;
    try {
      // Only EngineError becomes text. Any other exception leaves the helper, fails the test and
      // skips the end of the capture below.
      adapter.prepare(host, j);
    } catch (const EngineError& e) {
      error = e.what();
    }
    return {error, ::testing::internal::GetCapturedStderr()};
  }

  // A file that cannot be opened reads as an empty string, so compare with known content to prove
  // that a file exists.
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::FakeEngineHost host;
  const EngineScript& adapter = engine_script_for(JobKind::Upscaling);
};

TEST_F(EngineModelConversion, JobsThatNeedNoConversionPassQuietly) {
  fs::path pth = host.tree.file("m/x.pth");
  host.python.reset();  // would fail the step if it were asked for
  // Each job lacks one condition for converting: a community engine, no custom model, or an ending
  // other than exactly ".pth". The match is case-sensitive, so "x.PTH" passes without a log line.
  const std::vector<PipelineJob> quiet{
      job("community:net-trt", pth.string()), job("esrgan-trt", std::nullopt),
      job("esrgan-trt", (host.tree / "m/x.PTH").string()), job("esrgan-trt", (host.tree / "m/x").string()),
      job("esrgan-trt", (host.tree / "m/x.onnx").string()),
  };
  for (const PipelineJob& j : quiet) {
    auto [error, log] = prepare(j);
    EXPECT_EQ(error, "") << j.engine << " " << j.custom_payload.value_or("-");
    EXPECT_EQ(log, "") << j.engine << " " << j.custom_payload.value_or("-");
  }
}

TEST_F(EngineModelConversion, BackendsThatReadPytorchSkipWithALine) {
  fs::path pth = host.tree.file("m/x.pth");
  auto [error, log] = prepare(job("esrgan-pytorch-cuda", pth.string()));
  EXPECT_EQ(error, "");
  EXPECT_EQ(log, "[ModelConversion] Skipping PTH->ONNX conversion (backend=pytorch-cuda, experimental_spandrel_direct=false)\n");

  // The flag alone is enough to skip: the backend is still trt, which would otherwise convert.
  PipelineJob spandrel = job("esrgan-trt", pth.string());
  spandrel.experimental_spandrel_direct = true;
  std::tie(error, log) = prepare(spandrel);
  EXPECT_EQ(log, "[ModelConversion] Skipping PTH->ONNX conversion (backend=trt, experimental_spandrel_direct=true)\n");
  EXPECT_FALSE(fs::exists(host.tree / "m/x.onnx"));
}

TEST_F(EngineModelConversion, AnExistingOnnxFileIsKept) {
  fs::path pth = host.tree.file("m/x.pth");
  // Presence alone decides. "old" is no valid model, yet it is neither checked nor replaced, so a
  // stale file stays until someone removes it.
  host.tree.file("m/x.onnx", "old");
  auto [error, log] = prepare(job("esrgan-trt", pth.string()));
  EXPECT_EQ(error, "");
  EXPECT_EQ(log, "[ModelConversion] ONNX model already exists: " + (host.tree / "m/x.onnx").string() + "\n");
  EXPECT_EQ(read(host.tree / "m/x.onnx"), "old");
}

TEST_F(EngineModelConversion, ConvertsBesideTheSourceWithTheRuntimesPython) {
  // The space in the folder name checks that paths reach the converter as single arguments.
  fs::path pth = host.tree.file("my models/x.pth");
  PipelineJob j = job("esrgan-trt", pth.string());
  j.fp16 = true;
  auto [error, log] = prepare(j);
  // Stops here on failure, since the checks below read the file a successful run leaves.
  ASSERT_EQ(error, "") << log;
  // The final file holds the converter's arguments, and they name a hidden ".x.….partial.onnx" in
  // the same folder. The output is thus written under a temporary name and takes its final name
  // only afterwards.
  const std::string args = read(host.tree / "my models/x.onnx");
  EXPECT_TRUE(args.starts_with("--input " + pth.string() + " --output " + (host.tree / "my models/.x.").string())) << args;
  EXPECT_TRUE(args.ends_with(".partial.onnx --fp16 true")) << args;
  EXPECT_NE(log.find("[ModelConversion] Converting PTH to ONNX: " + pth.string() + " -> " +
                     (host.tree / "my models/x.onnx").string() + "\n"),
            std::string::npos);
  // The child's standard error is passed on line by line under its own prefix.
  EXPECT_NE(log.find("[Conversion] converting\n"), std::string::npos);
  // The resolved model of the same job is the converted file.
  ::testing::internal::CaptureStderr();
  // Added only now because resolution needs the inference script, while the conversion above did
  // without it.
  host.script("esrgan.py");
  EXPECT_EQ(adapter.resolve_script(host, j).model_path, host.tree / "my models/x.onnx");
  ::testing::internal::GetCapturedStderr();
}

TEST_F(EngineModelConversion, ABareNameIsTakenFromTheWorkingFolder) {
  testing::ScopedCwd in(host.tree.dir("work"));
  // The name has no folder part, so the result is expected in the working folder, beside the
  // source.
  host.tree.file("work/x.pth");
  auto [error, log] = prepare(job("esrgan-trt", "x.pth"));
  EXPECT_EQ(error, "") << log;
  EXPECT_TRUE(fs::exists(host.tree / "work/x.onnx"));
}

TEST_F(EngineModelConversion, MissingRuntimeOrScriptFailBeforeAnyChild) {
  fs::path pth = host.tree.file("m/x.pth");
  host.python.reset();
  auto [error, log] = prepare(job("esrgan-trt", pth.string()));
  EXPECT_EQ(error, "Could not locate bundled Python environment");
  // The command is logged when the converter is about to run, so its absence shows that the step
  // stopped earlier.
  EXPECT_EQ(log.find("Running conversion command"), std::string::npos);

  // The runtime is restored so that the missing script is the only cause of the second failure.
  host.python = PythonRuntime{"/usr/bin/python3", "/usr"};
  fs::remove(host.tree / "res/utils/convert_model_esrgan.py");
  std::tie(error, log) = prepare(job("esrgan-trt", pth.string()));
  EXPECT_EQ(error, "Could not locate inference script: ../utils/convert_model_esrgan.py. Reinstall the runtime package that provides it on the Dependencies page.");
  EXPECT_EQ(log.find("Running conversion command"), std::string::npos);
}

TEST_F(EngineModelConversion, AFailingConverterFailsTheJobAndLeavesNothingBehind) {
  fs::path pth = host.tree.file("m/x.pth");
  // Writes part of its output before exiting with 3, the case in which a broken file could be left
  // behind.
  host.tree.file("res/utils/convert_model_esrgan.py",
                 "import sys\nopen(sys.argv[sys.argv.index('--output') + 1], 'w').write('half')\nsys.exit(3)\n");
  auto [error, log] = prepare(job("esrgan-trt", pth.string()));
  EXPECT_EQ(error, "Model conversion failed with status: exit code: 3");
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(host.tree / "m")) left.push_back(entry.path().filename());
  // Neither the partial file nor x.onnx may remain: an existing x.onnx would be kept as finished
  // by the next run.
  EXPECT_EQ(left, std::vector<fs::path>{"x.pth"});
  // The next run tries again instead of taking a half-written file for a finished one.
  std::tie(error, log) = prepare(job("esrgan-trt", pth.string()));
  EXPECT_EQ(error, "Model conversion failed with status: exit code: 3");
}

}  // namespace
}  // namespace tavro::engine

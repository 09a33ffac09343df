// Names from requests never leave their folder: model names that become parts of paths are
// refused, community engine names are cut to their safe leading part, and engine files stay in
// the engine folder.
#include "core/engine/engine_script.h"

#include "core/engine/adapter_support.h"
#include "fake_engine_host.h"

#include <gtest/gtest.h>

namespace tavro::engine {
namespace {

namespace fs = std::filesystem;

// Puts the scripts the jobs need in place, so that a refusal comes from the name check and not
// from a missing script. Jobs of several kinds run through the shared adapter lookup, which is why
// this fixture is not tied to one adapter.
class EnginePathSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* script : {"rife.py", "cain.py", "gmfss.py", "esrgan.py", "anime4k.py", "dpir.py", "fmnet.py",
                               "community.py"}) {
      host.script(script);
    }
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override { ::testing::internal::GetCapturedStderr(); }

  PipelineJob job(JobKind kind, std::string engine, std::string model, std::optional<std::string> custom = {}) const {
    return testing::engine_job(kind, std::move(engine), std::move(model), std::move(custom));
  }

  testing::FakeEngineHost host;
};

TEST_F(EnginePathSafety, ModelNamesWithSeparatorsOrDotDotAreRefused) {
  // The model behind "rvp-v2" exists, so "sub/rvp-v2" can fail only because of its separator.
  host.model("cain/rvpv2.onnx");
  struct Case {
    PipelineJob job;
    std::string name;
  };
  // Each case pairs a job with the name its error must quote. A custom model does not excuse a bad
  // model name: "..\\..\\x" is refused even beside "/m/net.onnx". Scene model names are checked as
  // well.
  const std::vector<Case> cases{
      {job(JobKind::Interpolation, "rife", "../../outside"), "../../outside"},
      {[&] {
         PipelineJob j = job(JobKind::Interpolation, "rife", "rife-46");
         j.scene_model = "/etc/scene.onnx";
         return j;
       }(),
       "/etc/scene.onnx"},
      {job(JobKind::Interpolation, "gmfss", ".."), ".."},
      {job(JobKind::Interpolation, "cain", "..\\..\\x", "/m/net.onnx"), "..\\..\\x"},
      {job(JobKind::Interpolation, "cain", "sub/rvp-v2"), "sub/rvp-v2"},
      {job(JobKind::Upscaling, "anime4k", "../anime4k"), "../anime4k"},
      {job(JobKind::Upscaling, "esrgan-pytorch", "../../weights"), "../../weights"},
      {job(JobKind::Upscaling, "esrgan-pytorch", "m", "dir/../../x"), "dir/../../x"},
      {job(JobKind::Restoration, "dpir", "..\\x", "/m/dpir.onnx"), "..\\x"},
      {job(JobKind::Restoration, "fmnet", "a/b"), "a/b"},
  };
  for (const Case& c : cases) {
    // A job that resolves is recorded as a failure without leaving the loop, so the remaining
    // cases still run.
    try {
      engine_script_for(c.job.kind).resolve_script(host, c.job);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const EngineError& error) {
      EXPECT_EQ(error.what(), "Invalid model name '" + c.name + "': names cannot contain path separators or '..'");
    }
  }
}

TEST_F(EnginePathSafety, ScriptsAndEngineFilesStayInTheirFolders) {
  host.model("esrgan/animevideov3.onnx");
  // These names are accepted but must be made harmless. "rife-4..6" shows that two dots inside a
  // longer name are no step to the parent folder.
  const std::vector<PipelineJob> jobs{
      job(JobKind::Interpolation, "community:../../etc/x", "m"),
      job(JobKind::Upscaling, "community:foo/../../bar", "m"),
      job(JobKind::Upscaling, "esrgan-trt", "animevideov3", "/m/..\\..\\x.pth"),
      job(JobKind::Interpolation, "rife", "rife-4..6"),
      job(JobKind::Sharpening, "community:../sharpening", "m"),
  };
  for (const PipelineJob& j : jobs) {
    ResolvedEngineScript r = engine_script_for(j.kind).resolve_script(host, j);
    // The path is normalized first, because a plain prefix test would accept "inference/../x". The
    // weak form also works for paths that do not exist.
    EXPECT_TRUE(path_within(fs::weakly_canonical(r.script_path), host.tree / "res/inference")) << r.script_path;
    if (!r.engine_path.empty()) {
      // The parent must equal the engine folder, so a file in a subfolder fails too.
      EXPECT_EQ(r.engine_path.parent_path(), host.engine_dir()) << r.engine_path;
    }
  }
}

TEST(EnginePathWithin, ComparesWholeComponents) {
  EXPECT_TRUE(path_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_within("/a/b", "/a/b"));
  EXPECT_TRUE(path_within("/a/b", "/a/b/"));
  // "/a/bc" starts with the text "/a/b" but is a sibling folder, which a string comparison would
  // miss.
  EXPECT_FALSE(path_within("/a/bc", "/a/b"));
  EXPECT_FALSE(path_within("/a", "/a/b"));
}

}  // namespace
}  // namespace tavro::engine

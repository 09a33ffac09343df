/*
 * Checks how the command for a VSPipe child is prepared: where its executable is found, which
 * environment and working folder it gets, and how resource limits turn into a priority and
 * variables. Each test builds a folder layout or a set of limits, applies one helper to a
 * ChildCommand and reads the values back from the command instead of running it. The folders are
 * temporary, but PATH belongs to the whole test process and has to be put back.
 */
#include "core/pipeline/pipeline_error.h"
#include "core/pipeline/vapoursynth_child.h"
#include "pipeline_test_support.h"

#include <gtest/gtest.h>

using namespace tavro::pipeline;
using namespace tavro::pipeline::test;
using tavro::process::ChildCommand;

TEST(PipelineVapourSynthChild, FindsVSPipeBesideOrInsidePython) {
  TempDir dir;
  fs::path home = dir / "rt" / "windows-x86" / "python";
  fs::create_directories(home / "vapoursynth64");
  fs::create_directories(home.parent_path() / "vapoursynth64");
  // Only folders exist so far, so the search fails; its message must name the three candidates in
  // the order in which they are tried.
  try {
    find_vspipe_exe(home);
    FAIL();
  } catch (const PipelineError& e) {
    EXPECT_EQ(std::string(e.what()), "VSPipe executable not found. Checked: " + (home / "VSPipe.exe").string() +
                                         ", " + (home.parent_path() / "vapoursynth64" / "VSPipe.exe").string() +
                                         ", " + (home / "vapoursynth64" / "VSPipe.exe").string() +
                                         ". Reinstall 'vapoursynth-core' dependency.");
  }
  // The files appear from the last candidate to the first and earlier ones stay in place, so each
  // check shows a better-placed file winning over those already there. An empty file is enough to
  // be found.
  write_text(home / "vapoursynth64" / "VSPipe.exe", "");
  EXPECT_EQ(find_vspipe_exe(home), home / "vapoursynth64" / "VSPipe.exe");
  write_text(home.parent_path() / "vapoursynth64" / "VSPipe.exe", "");
  EXPECT_EQ(find_vspipe_exe(home), home.parent_path() / "vapoursynth64" / "VSPipe.exe");
  write_text(home / "VSPipe.exe", "");
  EXPECT_EQ(find_vspipe_exe(home), home / "VSPipe.exe");
}

TEST(PipelineVapourSynthChild, EnvironmentFollowsTheRuntimeLayout) {
  TempDir dir;
  const fs::path root = dir / "rt";
  const fs::path home = root / "windows-x86" / "python";
  const fs::path site = home / "Lib" / "site-packages";
  const fs::path beside = root / "windows-x86" / "vapoursynth64";
  for (const fs::path& p : {site / "torch" / "lib", site / "nvidia" / "cublas" / "bin", beside / "plugins" / "vsmlrt-cuda"})
    fs::create_directories(p);
  // Copied into a string because a later setenv may invalidate the pointer that getenv answered.
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ChildCommand c("VSPipe.exe");
  apply_pipeline_env(c, home, root / "scripts" / "upscale.py");

  EXPECT_EQ(c.env_value("TAVRO_EXTERNAL_ROOT"), root.string());
  EXPECT_EQ(c.env_value("TAVRO_UPSTREAM_REPO_ROOT"), (root / "models" / "upstream-repos").string());
  EXPECT_EQ(c.env_value("PYTHONHOME"), home.string());
  EXPECT_EQ(c.env_value("PYTHONPATH"), (root / "scripts").string() + ":" + home.string() + ":" +
                                           (home / "Lib").string() + ":" + site.string());
  // Only the plug-in folder beside Python exists.
  EXPECT_EQ(c.env_value("VAPOURSYNTH_PLUGIN_PATH"), (beside / "plugins").string());
  // Order decides which copy of a library or program is found first, so the runtime's folders come
  // before the inherited PATH. Scripts, Library/bin and bin are listed although this layout never
  // creates them.
  EXPECT_EQ(c.env_value("PATH"), home.string() + ":" + (home / "Scripts").string() + ":" +
                                     (home / "Library" / "bin").string() + ":" + (home / "bin").string() + ":" +
                                     (site / "torch" / "lib").string() + ":" +
                                     (site / "nvidia" / "cublas" / "bin").string() + ":" + beside.string() + ":" +
                                     (beside / "plugins").string() + ":" +
                                     (beside / "plugins" / "vsmlrt-cuda").string() + ":/usr/bin:/bin");
  for (auto [key, value] : {std::pair{"MVK_CONFIG_LOG_LEVEL", "0"}, {"MVK_CONFIG_TRACE_VULKAN_CALLS", "0"},
                            {"VK_LOADER_DEBUG", "none"}, {"NCNN_LOGLEVEL", "0"}})
    EXPECT_EQ(c.env_value(key), value);
  EXPECT_EQ(c.working_dir(), beside);

  // Neither plug-in folder: Python's own is named anyway; working folder is the home.
  fs::remove_all(beside);
  // A fresh command, so that nothing set by the first call can satisfy the checks below.
  ChildCommand bare("VSPipe.exe");
  ::unsetenv("PATH");
  apply_pipeline_env(bare, home, "script.py");
  EXPECT_EQ(bare.env_value("VAPOURSYNTH_PLUGIN_PATH"), (home / "vapoursynth64" / "plugins").string());
  // A script given as a bare file name has no parent folder, so "." stands in as the first entry.
  EXPECT_EQ(bare.env_value("PYTHONPATH")->substr(0, 2), ".:");
  // With PATH unset the inherited part is empty, which leaves the separator as the last character.
  EXPECT_EQ(bare.env_value("PATH")->back(), ':');
  EXPECT_EQ(bare.working_dir(), home);
  ::setenv("PATH", saved_path.c_str(), 1);
}

TEST(PipelineVapourSynthChild, ResourceLimitsBecomePriorityAndVariables) {
  using tavro::types::CpuPriority;
  // The percentage becomes a two-decimal fraction and picks a split size by steps whose upper ends
  // are inclusive: 25 still gives 256 while 26 gives 512, and 75 still gives 1024 while 76 gives
  // 2048.
  struct Case {
    std::uint32_t pct;
    const char* fraction;
    const char* split;
  } cases[] = {{25, "0.25", "256"}, {26, "0.26", "512"}, {50, "0.50", "512"}, {75, "0.75", "1024"},
               {76, "0.76", "2048"}, {5, "0.05", "256"}};
  for (const auto& c : cases) {
    ChildCommand cmd("VSPipe.exe");
    // Comparing the whole list below also shows that normal priority and a RAM limit of 0 add no
    // line of their own.
    auto lines = apply_resource_limits(cmd, {CpuPriority::Normal, c.pct, 0});
    EXPECT_EQ(cmd.env_value("TAVRO_VRAM_FRACTION"), c.fraction);
    EXPECT_EQ(cmd.env_value("PYTORCH_CUDA_ALLOC_CONF"), std::string("max_split_size_mb:") + c.split);
    EXPECT_EQ(cmd.env_value("PYTORCH_HIP_ALLOC_CONF"), std::string("max_split_size_mb:") + c.split);
    EXPECT_EQ(lines, (std::vector<std::string>{"[ResourceLimits] VRAM limit: " + std::to_string(c.pct) +
                                               "% (fraction=" + c.fraction + ", max_split=" + c.split + "MB)"}));
  }
  ChildCommand none("VSPipe.exe");
  // A limit of 100 percent counts as no limit: no line is reported and the variable is left
  // untouched.
  EXPECT_TRUE(apply_resource_limits(none, {CpuPriority::Normal, 100, 0}).empty());
  EXPECT_FALSE(none.env_changed("TAVRO_VRAM_FRACTION"));
  EXPECT_EQ(none.priority_class(), tavro::process::Priority::Normal);

  ChildCommand low("VSPipe.exe");
  auto lines = apply_resource_limits(low, {CpuPriority::Low, 0, 4096});
  EXPECT_EQ(low.priority_class(), tavro::process::Priority::Low);
  EXPECT_EQ(low.env_value("TAVRO_RAM_LIMIT_MB"), "4096");
  EXPECT_EQ(lines.back(), "[ResourceLimits] RAM limit: 4096 MB (env var set for Python enforcement)");
}

// A hostile page script on the command bridge, nothing chosen in any dialog, a private temporary
// folder: every job command and the studio export refuse an input outside the allowed roots
// (whether or not the file exists, also through a link) and an output folder outside them (also
// through a link, also one still to be made), in the job's own failure words, before any child
// process or file. What the user picks in a dialog passes the check.
#include "commands/files/register_files_commands.h"
#include "commands/jobs/register_jobs_commands.h"
#include "commands/studio/studio_commands.h"
#include "files/files_env.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(e.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// One road of the page to a job: the command, its failure words, and its request for an input and
// an output folder.
struct JobCommand {
  std::string name;
  std::string failure;
  Json (*request)(const std::string& input, const std::string& output_dir);
};

Json upscaling(const std::string& in, const std::string& out) {
  return {{"input_file", in}, {"output_dir", out},     {"dimensions", {64, 36}},    {"scale", 4},
          {"engine", "realesrgan"}, {"backend", "tensorrt"}, {"model", "tinymodel"},
          {"ffmpeg_params", ""},    {"extension", ".mp4"}};
}
Json interpolation(const std::string& in, const std::string& out) {
  return {{"input_file", in},        {"output_dir", out},       {"model", "rife-46"},   {"dimensions", {64, 36}},
          {"engine", "rife"},        {"backend", "tensorrt"},   {"fp16", true},         {"streams", 1},
          {"scene_detection", false}, {"frameskip", false},     {"tiling", false},      {"tile_width", 512},
          {"tile_height", 512},      {"preview_enabled", false}, {"ffmpeg_params", ""}, {"sensitivity", true},
          {"sensitivity_value", 0.25}, {"multi", 1}};
}
Json effect(const std::string& in, const std::string& out) {
  return {{"input_file", in}, {"output_dir", out}, {"effect_type", "color_fix"}, {"engine", "color_fix"},
          {"ffmpeg_params", ""}, {"extension", ".mp4"}};
}
Json restoration(const std::string& in, const std::string& out) {
  return {{"input_file", in}, {"output_dir", out}, {"engine", "dpir"}, {"backend", "TensorRT"},
          {"model", "denoise"}, {"ffmpeg_params", ""}, {"extension", "mp4"}};
}
Json studio_plan(const std::string& in, const std::string& out) {
  Json segment = {{"id", "s1"},
                  {"source", {{"clipPath", in}, {"originalIndex", 0}, {"startTime", 0}, {"endTime", 0.4}}},
                  {"timeline", {{"start", 0}, {"end", 0.4}, {"trackId", "v1"}, {"trackOrder", 0}}},
                  {"resolvedEffects", Json::array()}};
  return {{"plan", {{"version", 1}, {"projectId", "p1"}, {"segments", Json::array({segment})}}}, {"outputDir", out}};
}

const std::vector<JobCommand> kJobCommands = {
    {"run_upscaling", "Pipeline failed: ", upscaling},
    {"run_rife_trt", "Interpolation failed: ", interpolation},
    {"run_cain_trt", "Interpolation failed: ", interpolation},
    {"run_gmfss_trt", "Interpolation failed: ", interpolation},
    {"run_vfimamba", "Interpolation failed: ", interpolation},
    {"run_effect", "color_fix failed: ", effect},
    {"run_restoration", "Restoration failed: ", restoration},
    {"run_studio_plan", "Failed to run studio plan: ", studio_plan},
};

class JobGuard : public test::FilesEnv {
 protected:
  void SetUp() override {
    FilesEnv::SetUp();
    env.set("XDG_RUNTIME_DIR", (tree.path() / "run").string());
    fs::create_directories(tree.path() / "run");
    clip = system_temp / "ok.mp4";
    test::write_file(clip, "not decoded: the check comes first");
    victim = outside / "victim.mp4";
    test::write_file(victim, "private");
    fs::create_directory_symlink(outside, system_temp / "out-link");
    fs::create_symlink(victim, system_temp / "victim-link.mp4");
    jobs::register_jobs_commands(table);
    files::register_files_commands(table);
    studio::register_studio_commands(table);
  }

  // Every job command refuses the input/output pair with "<its failure words><cause>".
  void expect_refused(const std::string& in, const std::string& out, const std::string& cause) {
    for (const auto& job : kJobCommands) {
      SCOPED_TRACE(job.name + " " + in + " -> " + out);
      auto answer = app.call(table, job.name, {{"request", job.request(in, out)}});
      EXPECT_FALSE(answer.ok) << answer.text;
      EXPECT_EQ(answer.error(), job.failure + cause);
    }
  }

  fs::path clip, victim;
  surface::CommandTable table;
  tavro::testing::FakeApp app;
};

TEST_F(JobGuard, InputsOutsideTheRootsAreRefusedWhetherOrNotTheyExist) {
  const std::string out = text(system_temp / "exports");
  expect_refused(text(victim), out, "Path is outside allowed roots: " + text(victim));
  expect_refused(text(system_temp / "victim-link.mp4"), out, "Path is outside allowed roots: " + text(victim));
  expect_refused(text(outside / "missing.mp4"), out, "Path is outside allowed roots: " + text(outside / "missing.mp4"));
  // A relative input is read below the working folder, which is no root.
  expect_refused("victim.mp4", out, "Path is outside allowed roots: " + text(cwd / "victim.mp4"));
  EXPECT_FALSE(fs::exists(system_temp / "exports"));
}

TEST_F(JobGuard, OutputFoldersOutsideTheRootsAreRefusedAndNothingIsMade) {
  const std::string in = text(clip);
  expect_refused(in, text(outside), "Path is outside allowed roots: " + text(outside));
  expect_refused(in, text(outside / "new" / "deeper"), "Path is outside allowed roots: " + text(outside));
  expect_refused(in, text(system_temp / "out-link"), "Path is outside allowed roots: " + text(outside));
  expect_refused(in, text(system_temp / "out-link" / "made"), "Path is outside allowed roots: " + text(outside));
  expect_refused(in, text(home / "Videos"), "Path is outside allowed roots: " + text(home));
  expect_refused(in, "exports", "Path is outside allowed roots: " + text(cwd));
  EXPECT_EQ(listing(outside), std::vector<std::string>{"victim.mp4"});
  EXPECT_EQ(test::read_file(victim), "private");
  EXPECT_FALSE(fs::exists(home / "Videos"));
  EXPECT_FALSE(fs::exists(cwd / "exports"));
}

TEST_F(JobGuard, WhatTheUserPicksInADialogPassesTheCheck) {
  app.dialogs.script({victim, outside / "picked"});
  fs::create_directories(outside / "picked");
  ASSERT_TRUE(app.call(table, "select_video_file", {}).ok);
  ASSERT_TRUE(app.call(table, "select_output_directory", {}).ok);
  for (const auto& job : kJobCommands) {
    SCOPED_TRACE(job.name);
    auto answer = app.call(table, job.name, {{"request", job.request(text(victim), text(outside / "picked"))}});
    // The job goes on to its own work, which fails here for want of a runtime or a decodable clip.
    EXPECT_EQ(answer.error().find("Path is outside allowed roots"), std::string::npos) << answer.text;
  }
}

}  // namespace
}  // namespace tavro

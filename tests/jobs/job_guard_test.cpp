// A hostile page script on the command bridge, nothing chosen in any dialog, a private temporary
// folder: every job command and the studio export refuse an input outside the allowed roots
// (whether or not the file exists, also through a link), an output folder outside them (also
// through a link, also one still to be made) and an output file that is a link, in the job's own
// failure words, before any child process or file. A custom plug-in's repository root, the studio
// preview's clips and the studio plan check's clips pass the same read check. What the user picks
// in a dialog passes the check.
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
  // The member that names the output file, and the name the job gives it without one (input ok.mp4).
  std::string name_key;
  std::string default_name;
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
    {"run_upscaling", "Pipeline failed: ", upscaling, "file_out", "ok_tinymodel_4x.mp4"},
    {"run_rife_trt", "Interpolation failed: ", interpolation, "output_filename", "ok_rife-46_2x.mp4"},
    {"run_cain_trt", "Interpolation failed: ", interpolation, "output_filename", "ok_rife-46_2x.mp4"},
    {"run_gmfss_trt", "Interpolation failed: ", interpolation, "output_filename", "ok_rife-46_2x.mp4"},
    {"run_vfimamba", "Interpolation failed: ", interpolation, "output_filename", "ok_rife-46_2x.mp4"},
    {"run_effect", "color_fix failed: ", effect, "output_filename", "ok_color_fix.mp4"},
    {"run_restoration", "Restoration failed: ", restoration, "output_filename", "ok_denoise.mp4"},
    {"run_studio_plan", "Failed to run studio plan: ", studio_plan, "outputFilename", "ok_studio.mp4"},
};

// A one-segment studio plan of the clip.
Json one_clip_plan(const std::string& clip) { return studio_plan(clip, "")["plan"]; }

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
    studio::register_studio_commands(table, jobs::system_job_environment);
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

TEST_F(JobGuard, AnOutputFileThatIsALinkIsRefusedAndItsTargetKept) {
  const fs::path exports = system_temp / "exports";
  fs::create_directories(exports);
  // A link to a file outside, and one to a file still to be made there.
  fs::create_symlink(victim, exports / "taken.mp4");
  fs::create_symlink(outside / "made.mp4", exports / "dangling.mp4");
  for (const auto& job : kJobCommands) {
    fs::create_symlink(victim, exports / job.default_name);
    for (const std::optional<std::string>& name : {std::optional<std::string>("taken.mp4"),
                                                  std::optional<std::string>("dangling.mp4"),
                                                  std::optional<std::string>()}) {
      SCOPED_TRACE(job.name + " " + name.value_or("(default name)"));
      Json request = job.request(text(clip), text(exports));
      if (name) request[job.name_key] = *name;
      auto answer = app.call(table, job.name, {{"request", request}});
      EXPECT_EQ(answer.error(), job.failure + "Invalid target path: it is a symbolic link");
    }
    fs::remove(exports / job.default_name);
  }
  EXPECT_EQ(listing(outside), std::vector<std::string>{"victim.mp4"});
  EXPECT_EQ(test::read_file(victim), "private");
}

TEST_F(JobGuard, ACustomPluginsRepositoryRootMustBeReadable) {
  // Two installed effect plug-ins whose manifests allow and refuse an override anywhere below "/".
  auto install = [&](const std::string& id, bool allow) {
    const Json repo{{"required_checkpoints", Json::array()}, {"allow_user_override", allow}, {"allowed_override_roots", {"/"}}};
    test::write_file(app_data / ".tavro" / "plugins" / id / "manifest.json", Json{{"id", id}, {"name", id}, {"repo", repo}}.dump());
    test::write_file(app_data / ".tavro" / "plugins" / id / "main.py", "# plug-in code\n");
  };
  install("open", true);
  install("closed", false);
  fs::create_directories(outside / "repo");
  fs::create_directory_symlink(outside / "repo", system_temp / "repo-link");
  auto run = [&](const std::string& plugin, const fs::path& root) {
    Json request = effect(text(clip), text(system_temp / "exports"));
    request["effect_type"] = "custom";
    request["engine"] = "custom";
    request["custom_plugin_id"] = plugin;
    request["custom_repo_root"] = text(root);
    return app.call(table, "run_effect", {{"request", request}});
  };
  struct Case {
    std::string plugin;
    fs::path root;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"open", outside / "repo", "custom failed: Path is outside allowed roots: " + text(outside / "repo")},
      {"open", outside / "missing", "custom failed: Path is outside allowed roots: " + text(outside / "missing")},
      {"open", system_temp / "repo-link", "custom failed: Path is outside allowed roots: " + text(outside / "repo")},
      {"open", home, "custom failed: Path is outside allowed roots: " + text(home)},
      // The plug-in's own refusal keeps its words.
      {"closed", outside / "repo", "custom_repo_root provided but plugin repo policy disallows user override"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin + " " + text(c.root));
    EXPECT_EQ(run(c.plugin, c.root).error(), c.error);
  }

  // A folder the user picked is one the page may name; the job goes on to its own work.
  app.dialogs.script({outside / "repo"});
  ASSERT_TRUE(app.call(table, "select_output_directory", {}).ok);
  auto picked = run("open", outside / "repo");
  EXPECT_FALSE(picked.ok);
  EXPECT_EQ(picked.error().find("outside allowed roots"), std::string::npos) << picked.text;
}

// The studio preview refuses to read a clip outside the roots, and the plan check names such a
// clip with the same words, whether or not a file is there.
TEST_F(JobGuard, StudioPreviewAndPlanCheckReadOnlyClipsThePageMayRead) {
  struct Case {
    fs::path clip;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {victim, "Path is outside allowed roots: " + text(victim)},
      {outside / "missing.mp4", "Path is outside allowed roots: " + text(outside / "missing.mp4")},
      {system_temp / "victim-link.mp4", "Path is outside allowed roots: " + text(victim)},
      {home / "clip.mp4", "Path is outside allowed roots: " + text(home / "clip.mp4")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text(c.clip));
    const Json plan = one_clip_plan(text(c.clip));
    auto preview = app.call(table, "render_studio_preview", {{"request", {{"plan", plan}, {"timelineTime", 0.1}}}});
    EXPECT_EQ(preview.error(), c.refusal);
    auto checked = app.call(table, "validate_studio_plan", {{"request", {{"plan", plan}}}});
    ASSERT_TRUE(checked.ok) << checked.text;
    EXPECT_EQ(checked.value["valid"], false);
    EXPECT_EQ(checked.value["reasons"], Json::array({"Segment 0 source clip: " + c.refusal}));
  }
  // Inside the roots a missing clip is named as missing.
  auto missing = app.call(table, "validate_studio_plan", {{"request", {{"plan", one_clip_plan(text(system_temp / "gone.mp4"))}}}});
  EXPECT_EQ(missing.value["reasons"], Json::array({"Segment 0 source clip does not exist: " + text(system_temp / "gone.mp4")}));

  // A clip the user picked is checked and read.
  app.dialogs.script({victim});
  ASSERT_TRUE(app.call(table, "select_video_file", {}).ok);
  const Json picked = one_clip_plan(text(victim));
  auto checked = app.call(table, "validate_studio_plan", {{"request", {{"plan", picked}}}});
  EXPECT_EQ(checked.value["valid"], true) << checked.text;
  auto preview = app.call(table, "render_studio_preview", {{"request", {{"plan", picked}, {"timelineTime", 0.1}}}});
  EXPECT_EQ(preview.error().find("outside allowed roots"), std::string::npos) << preview.text;
}

}  // namespace
}  // namespace tavro

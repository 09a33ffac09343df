// A hostile page script on the command bridge, nothing chosen in any dialog, a private temporary
// folder: every media command refuses a path outside the allowed roots, for reading and for
// writing, also through a link inside an allowed folder, and leaves no file behind; the probes do
// not tell whether a file exists there. What the user picks in a dialog works.
#include "commands/cloud/register_cloud_commands.h"
#include "commands/files/register_files_commands.h"
#include "commands/jobs/register_jobs_commands.h"
#include "commands/media/media_commands.h"
#include "files/files_env.h"
#include "platform/process/run_to_completion.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Makes a real playable clip: 5 frames (0.5 s at 10 fps) of 64x36 with a tone. It returns void
// because ASSERT_TRUE may only be used in such functions; ffmpeg is found by name, so it has to be
// on the PATH.
void make_clip(const fs::path& path) {
  process::ChildCommand cmd("ffmpeg");
  // "-v error" leaves only real errors in out.err for the failure message, and "-y" keeps ffmpeg
  // from stopping to ask when the target exists.
  cmd.args({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=0.5", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=0.5", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
            "aac", "-shortest", path.string()});
  auto out = process::run_to_completion(cmd);
  ASSERT_TRUE(out.status.success()) << out.err;
}

// Names are relative to `folder` and sorted, since directory iteration has no fixed order and the
// result is compared with an exact list. The iterator goes into sub-folders but does not follow
// directory links.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(e.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets an allowed folder (system_temp) against a forbidden one (outside) and runs the registered
// commands against both. Each test gets newly built files, links and grants, so what one test
// picks in a dialog does not reach another.
class MediaGuard : public test::FilesEnv {
 protected:
  void SetUp() override {
    // The base comes first: the lines below already use the folders and the environment it
    // provides.
    FilesEnv::SetUp();
    env.set("XDG_RUNTIME_DIR", (tree.path() / "run").string());
    fs::create_directories(tree.path() / "run");
    clip = system_temp / "ok.mp4";
    make_clip(clip);
    test::write_file(system_temp / "anim.gif", "GIF89a");
    // An existing video outside every root, and links to it and its folder from the temporary folder.
    victim = outside / "victim.mp4";
    // The victim is a copy of a valid clip, so a command that slipped past the guard would find
    // readable media, and a refusal cannot be mistaken for a decoding error.
    fs::copy_file(clip, victim);
    victim_bytes = test::read_file(victim);
    // Two kinds of link: out-link hides the forbidden folder in the middle of a path,
    // victim-link.mp4 is itself the last part of one. The guard answers them differently when
    // writing.
    fs::create_directory_symlink(outside, system_temp / "out-link");
    fs::create_symlink(victim, system_temp / "victim-link.mp4");
    // The tests call commands from several modules by name through this one table, so each of
    // those modules has to be registered in it.
    media::register_media_commands(table);
    jobs::register_jobs_commands(table);
    files::register_files_commands(table);
    cloud::register_cloud_commands(table);
  }
  tavro::testing::Outcome call(const std::string& name, Json payload) { return app.call(table, name, std::move(payload)); }
  static std::string text(const fs::path& p) { return p.string(); }
  // One segment from 0 to 0.4 s, inside the 0.5 s clip, so the time checks pass and only the path
  // decides the answer.
  Json segments(const fs::path& p) {
    return Json::array({{{"startTime", 0}, {"endTime", 0.4}, {"originalIndex", 0}, {"clipPath", text(p)}}});
  }

  // One call that must be refused. `error` is compared in full, so a refusal for some other reason
  // fails the test as well.
  struct Attack {
    std::string cmd;
    Json payload;
    std::string error;  // the page's rejection
  };
  // Uses EXPECT, not ASSERT, so one failing entry does not hide the ones after it; the trace adds
  // the command and its payload to the message. A new command that takes a path needs its own
  // entry in the lists passed here.
  void expect_refused(const std::vector<Attack>& attacks) {
    for (const auto& a : attacks) {
      SCOPED_TRACE(a.cmd + " " + a.payload.dump());
      auto answer = call(a.cmd, a.payload);
      EXPECT_FALSE(answer.ok) << answer.text;
      EXPECT_EQ(answer.error(), a.error);
    }
  }

  fs::path clip, victim;
  std::string victim_bytes;
  surface::CommandTable table;
  tavro::testing::FakeApp app;
};

// The inputs here are allowed files, so each refusal is down to the output path alone.
TEST_F(MediaGuard, WritesOutsideTheRootsAreRefusedAndLeaveNothing) {
  // For a write the refusal names the resolved folder that would receive the file, not the file:
  // out-link/o.mp4 is reported as `outside`, with the link already followed.
  const std::string out = "Path is outside allowed roots: " + text(outside);
  const std::string home_out = "Path is outside allowed roots: " + text(home);
  // An output that is itself a link is refused for being one, before its target matters, hence a
  // text without any path.
  const std::string link = "Invalid target path: it is a symbolic link";
  const fs::path via_link = system_temp / "out-link";
  const std::string in = text(clip);
  expect_refused({
      {"cap_output_fps", {{"inputPath", in}, {"outputPath", text(home / "o.mp4")}, {"maxFps", 10}}, home_out},
      {"cap_output_fps", {{"inputPath", in}, {"outputPath", text(via_link / "o.mp4")}, {"maxFps", 10}}, out},
      {"encode_to_gif", {{"inputPath", in}, {"outputPath", text(outside / "o.gif")}}, out},
      {"encode_to_gif", {{"inputPath", in}, {"outputPath", text(system_temp / "victim-link.mp4")}}, link},
      {"loop_to_duration", {{"inputPath", in}, {"outputPath", text(via_link / "victim.mp4")}, {"minDurationSecs", 2}}, out},
      {"join_resumed_output", {{"pieces", Json::array({{{"path", in}}})}, {"outputPath", text(system_temp / "victim-link.mp4")}}, link},
      {"join_resumed_output", {{"pieces", Json::array({{{"path", in}}})}, {"outputPath", text(outside / "j.mp4")}}, out},
      {"cut_resume_tail", {{"sourcePath", in}, {"partialPath", in}, {"outputPath", text(outside / "tail.mp4")}}, out},
      {"run_pass_resize", {{"inputFile", in}, {"outputPath", text(via_link / "r.mp4")}, {"longestEdgePx", 32}}, out},
      {"extract_alpha_channel", {{"inputPath", in}, {"outputPath", text(outside / "a.mp4")}}, out},
      {"merge_alpha_channel", {{"rgbPath", in}, {"alphaPath", in}, {"outputPath", text(outside / "m.mp4")}}, out},
      {"convert_gif_to_video", {{"gifPath", text(system_temp / "anim.gif")}, {"outputDir", text(outside)}}, out},
      {"convert_gif_to_video", {{"gifPath", text(system_temp / "anim.gif")}, {"outputDir", text(via_link)}}, out},
      {"extract_and_concat_segments", {{"segments", segments(clip)}, {"outputPath", text(outside / "s.mp4")}}, out},
  });
  // One exact listing covers all the refused outputs at once, including partial or temporary files
  // under other names.
  EXPECT_EQ(listing(outside), std::vector<std::string>{"victim.mp4"});
  // The listing would not show an overwritten file, and the loop_to_duration entry aims at the
  // existing victim through the folder link, so the bytes are compared too.
  EXPECT_EQ(test::read_file(victim), victim_bytes);
  EXPECT_FALSE(fs::exists(home / "o.mp4"));
}

TEST_F(MediaGuard, ReadsOutsideTheRootsAreRefusedWhetherOrNotTheFileExists) {
  const std::string out = "Path is outside allowed roots: " + text(victim);
  const std::string missing = "Path is outside allowed roots: " + text(outside / "missing.mp4");
  // Lies in an allowed folder by name, yet the expected text names the victim, which shows that
  // the guard judges the link's target.
  const std::string through_link = text(system_temp / "victim-link.mp4");
  const std::string temp_out = text(system_temp / "o.mp4");
  // Commands with several inputs get one forbidden path among allowed ones, such as the second
  // piece, the audio source or the alpha file, so that checking only the first input would not
  // pass. The outputs are allowed, which leaves the input as the sole reason to refuse.
  expect_refused({
      {"get_media_info", {{"filePath", text(victim)}}, out},
      {"get_media_info", {{"filePath", text(outside / "missing.mp4")}}, missing},
      {"probe_media_duration_seconds", {{"filePath", through_link}}, out},
      {"count_video_frames", {{"filePath", text(victim)}}, out},
      {"count_video_frames", {{"filePath", text(outside / "missing.mp4")}}, missing},
      {"extract_preview_frame", {{"inputPath", through_link}, {"timestamp", 0}}, out},
      {"extract_processed_preview_frame", {{"inputPath", text(victim)}, {"timestamp", 0}, {"effects", Json::array()}}, out},
      {"extract_preview_clip", {{"inputPath", text(victim)}, {"timestamp", 0}, {"windowSeconds", 1}}, out},
      {"generate_thumbnail", {{"filePath", through_link}}, out},
      {"detect_alpha_channel", {{"inputPath", text(victim)}}, out},
      {"cap_output_fps", {{"inputPath", text(victim)}, {"outputPath", temp_out}, {"maxFps", 10}}, out},
      {"encode_to_gif", {{"inputPath", through_link}, {"outputPath", temp_out}}, out},
      {"cut_resume_tail", {{"sourcePath", text(clip)}, {"partialPath", text(victim)}, {"outputPath", temp_out}}, out},
      {"join_resumed_output", {{"pieces", Json::array({{{"path", text(clip)}}, {{"path", text(victim)}}})}, {"outputPath", temp_out}}, out},
      {"join_resumed_output", {{"pieces", Json::array({{{"path", text(clip)}}})}, {"audioSourcePath", text(victim)}, {"outputPath", temp_out}}, out},
      {"merge_alpha_channel", {{"rgbPath", text(clip)}, {"alphaPath", text(victim)}, {"outputPath", temp_out}}, out},
      {"extract_and_concat_segments", {{"segments", segments(victim)}, {"outputPath", temp_out}}, out},
      {"download_media_from_url", {{"url", "file://" + text(victim)}}, out},
      {"download_media_from_url", {{"url", text(victim)}}, out},
      {"download_media_from_url", {{"url", text(outside / "missing.mp4")}}, missing},
      {"hash_file_sha256", {{"localPath", text(victim)}}, out},
      {"hash_file_sha256", {{"localPath", text(outside / "missing.mp4")}}, missing},
      {"copy_file_to_checkpoint", {{"sourcePath", text(victim)}, {"itemId", "q1"}}, out},
      {"copy_file_to_checkpoint", {{"sourcePath", text(outside / "missing.mp4")}, {"itemId", "q1"}}, missing},
  });
  // The output path was allowed, so its absence shows that the refusal came before any encoding
  // began.
  EXPECT_FALSE(fs::exists(system_temp / "o.mp4"));
  EXPECT_FALSE(fs::exists(app_data / ".tavro/temp"));
  // Inside the allowed places a missing file is reported in each command's own words.
  const fs::path gone = system_temp / "gone.mp4";
  // The counterpart to the refusals above: in an allowed folder the page may learn that a file is
  // missing, so the guard must let such a path through to the command's own check.
  expect_refused({
      {"hash_file_sha256", {{"localPath", text(gone)}}, "Local file does not exist: " + text(gone)},
      {"copy_file_to_checkpoint", {{"sourcePath", text(gone)}, {"itemId", "q1"}}, "Source file does not exist: " + text(gone)},
  });
  // The recent-project check lists only what the page may read, so it tells nothing about the rest.
  auto listed = call("check_projects_existence", {{"projects", {text(victim), text(clip), text(outside / "missing.mp4")}}});
  ASSERT_TRUE(listed.ok) << listed.text;
  // Three paths go in and one comes back: the victim is left out although it exists, just like the
  // missing file. The size is asserted first because the next line indexes element 0.
  ASSERT_EQ(listed.value.size(), 1u) << listed.text;
  EXPECT_EQ(listed.value[0]["path"], text(clip));
}

// A command's own checks of its arguments answer in their order before the guard looks at a path:
// a blank probe path, and the segment list checked segment by segment (each clip's guard after its
// time checks, the output's after the whole list).
TEST_F(MediaGuard, ArgumentTextsComeBeforeTheGuards) {
  auto seg = [](double start, double end, const std::string& path) {
    return Json{{"startTime", start}, {"endTime", end}, {"originalIndex", 0}, {"clipPath", path}};
  };
  // Lists of one segment are passed as Json::array, since a one-element brace list can be taken as
  // a copy of that object instead of an array holding it.
  auto join = [](Json list, const std::string& output) { return Json{{"segments", std::move(list)}, {"outputPath", output}}; };
  const std::string temp_out = text(system_temp / "o.mp4");
  const std::string out = "Path is outside allowed roots: " + text(victim);
  // Most entries carry two errors, and the expected text shows which check runs first. With
  // segment 0 at 5 to 5 and a relative path in segment 1, the time error wins; with the victim in
  // segment 0 and bad times in segment 1, the guard wins, as segment 0 is finished before segment
  // 1 is looked at.
  expect_refused({
      {"probe_media_duration_seconds", {{"filePath", ""}}, "empty path"},
      {"probe_media_duration_seconds", {{"filePath", "   "}}, "empty path"},
      {"probe_media_duration_seconds", {{"filePath", "clip.mp4"}}, "Path must be absolute"},
      {"extract_and_concat_segments", join(Json::array(), text(outside / "s.mp4")), "No segments provided"},
      {"extract_and_concat_segments", join({seg(5, 5, text(clip)), seg(0, 1, "relative.mp4")}, temp_out),
       "Segment 0 has non-positive duration (start=5, end=5)"},
      {"extract_and_concat_segments", join(Json::array({seg(5, 5, text(victim))}), text(outside / "s.mp4")),
       "Segment 0 has non-positive duration (start=5, end=5)"},
      {"extract_and_concat_segments", join({seg(0, 0.4, text(clip)), seg(0, 1, "relative.mp4")}, temp_out), "Path must be absolute"},
      {"extract_and_concat_segments", join({seg(0, 0.4, text(victim)), seg(2, 1, text(clip))}, temp_out), out},
      {"extract_and_concat_segments", join({seg(0, 0.4, text(clip)), seg(2, 1, text(victim))}, temp_out),
       "Segment 1 has non-positive duration (start=2, end=1)"},
      {"extract_and_concat_segments", join({seg(0, 0.4, text(clip)), seg(0, 1, text(system_temp / "gone.mp4"))}, temp_out),
       "Segment 1 (source clip 0) does not exist: " + text(system_temp / "gone.mp4")},
  });
  EXPECT_FALSE(fs::exists(system_temp / "o.mp4"));
  EXPECT_EQ(listing(outside), std::vector<std::string>{"victim.mp4"});
}

TEST_F(MediaGuard, WhatTheUserPicksInADialogIsReadAndWritten) {
  // The picks are listed in the order of the three dialog calls below: the video, the output
  // folder, the project. Swapping calls without swapping picks would grant the wrong paths.
  app.dialogs.script({victim, outside / "picked", fs::path(text(outside / "project.tavro"))});
  fs::create_directories(outside / "picked");
  test::write_file(outside / "project.tavro", "{}");
  ASSERT_TRUE(call("select_video_file", {}).ok);
  ASSERT_TRUE(call("select_output_directory", {}).ok);
  ASSERT_TRUE(call("open_project", {}).ok);

  // The same path that the read test sees refused; only the pick in the dialog has changed.
  auto info = call("get_media_info", {{"filePath", text(victim)}});
  ASSERT_TRUE(info.ok) << info.text;
  EXPECT_EQ(info.value["resolution"], "64x36") << info.text;
  // This file does not exist yet: picking a folder also covers files created in it later.
  const fs::path capped = outside / "picked" / "capped.mp4";
  auto cap = call("cap_output_fps", {{"inputPath", text(victim)}, {"outputPath", text(capped)}, {"maxFps", 5}});
  ASSERT_TRUE(cap.ok) << cap.text;
  EXPECT_TRUE(fs::exists(capped));
  auto frames = call("count_video_frames", {{"filePath", text(capped)}});
  ASSERT_TRUE(frames.ok) << frames.text;
  // Capping 0.5 s at 5 fps gives 2.5 frames, so the exact count depends on rounding; the test only
  // needs the new file to be readable.
  EXPECT_GT(frames.value.get<int>(), 0);
  auto listed = call("check_projects_existence", {{"projects", {text(outside / "project.tavro")}}});
  EXPECT_EQ(listed.value.size(), 1u) << listed.text;
  // The picked folder, not its neighbours.
  auto beside = call("encode_to_gif", {{"inputPath", text(victim)}, {"outputPath", text(outside / "beside.gif")}});
  // The input is granted, so the refusal concerns the output. Picking victim.mp4 opened that one
  // file, and picking `picked` opened that folder, but neither opened their parent.
  EXPECT_EQ(beside.error(), "Path is outside allowed roots: " + text(outside));
}

}  // namespace
}  // namespace tavro

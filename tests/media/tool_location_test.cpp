#include "core/media/media_tools.h"
#include "media_test_support.h"
#include "platform/process/run_to_completion.h"

using namespace tavro;
using namespace tavro::mediatest;

namespace {

class MediaToolLocation : public MediaTest {
 protected:
  // The per-user runtime root: the data folder + "tavro/external".
  fs::path user_root() { return data_dir() / "tavro" / "external"; }
  fs::path tool_folder() { return user_root() / "windows-x86" / "ffmpeg"; }
};

}  // namespace

TEST_F(MediaToolLocation, ARuntimeRootWinsAndTheChildRunsInItsToolFolder) {
  // The stub prints its working folder and search path, as a real tool's child would see them.
  const std::string body = "echo \"$(pwd)|$PATH\"\n";
  write_script(tool_folder() / "bin" / "ffmpeg", body);
  write_script(tool_folder() / "bin" / "ffprobe.exe", body);
  ::setenv("PATH", "/usr/bin:/bin", 1);

  auto ffmpeg = media::ffmpeg_command(&app.handle);
  EXPECT_EQ(ffmpeg.program(), (tool_folder() / "bin" / "ffmpeg").string());
  auto ffprobe = media::ffprobe_command(&app.handle);
  EXPECT_EQ(ffprobe.program(), (tool_folder() / "bin" / "ffprobe.exe").string());

  const std::string bin = (tool_folder() / "bin").string(), t = tool_folder().string();
  auto out = process::run_to_completion(ffmpeg);
  EXPECT_EQ(out.out, bin + "|" + bin + ":" + t + ":/usr/bin:/bin\n");

  ::unsetenv("PATH");
  EXPECT_EQ(media::ffprobe_command(nullptr).env_value("PATH"), bin + ":" + t + ":");
}

TEST_F(MediaToolLocation, SearchOrderWithinARootAndAcrossFallbacks) {
  // Nothing installed: the bare names, left to the program search.
  EXPECT_EQ(media::resolve_media_tool(&app.handle, "ffmpeg", "ffmpeg.exe"), "ffmpeg");
  auto bare = media::ffprobe_command(&app.handle);
  EXPECT_EQ(bare.program(), "ffprobe");
  EXPECT_FALSE(bare.working_dir());
  EXPECT_FALSE(bare.env_changed("PATH"));

  // A developer checkout three folders above the current one: its full path, no folder change.
  fs::path checkout = dir() / "checkout";
  write_script(checkout / "src" / "external" / "ffmpeg" / "ffmpeg.exe", "true\n");
  fs::create_directories(checkout / "a" / "b" / "c");
  fs::current_path(checkout / "a" / "b" / "c");
  auto dev = media::ffmpeg_command(&app.handle);
  EXPECT_EQ(dev.program(), (checkout / "src" / "external" / "ffmpeg" / "ffmpeg.exe").string());
  EXPECT_FALSE(dev.working_dir());
  EXPECT_FALSE(dev.env_changed("PATH"));

  // Within one root: T/bin/name, T/name, T/bin/name.exe, T/name.exe; the root beats the checkout.
  const fs::path t = tool_folder();
  write_script(t / "ffmpeg.exe", "true\n");
  EXPECT_EQ(media::resolve_media_tool(nullptr, "ffmpeg", "ffmpeg.exe"), t / "ffmpeg.exe");
  auto direct = media::ffmpeg_command(nullptr);
  EXPECT_EQ(direct.working_dir(), t);  // no bin folder: the tool folder itself
  write_script(t / "bin" / "ffmpeg.exe", "true\n");
  EXPECT_EQ(media::resolve_media_tool(nullptr, "ffmpeg", "ffmpeg.exe"), t / "bin" / "ffmpeg.exe");
  write_script(t / "ffmpeg", "true\n");
  EXPECT_EQ(media::resolve_media_tool(nullptr, "ffmpeg", "ffmpeg.exe"), t / "ffmpeg");
  write_script(t / "bin" / "ffmpeg", "true\n");
  EXPECT_EQ(media::resolve_media_tool(nullptr, "ffmpeg", "ffmpeg.exe"), t / "bin" / "ffmpeg");
}

TEST_F(MediaToolLocation, AnFfprobeAloneInTheRuntimeGetsNoFolderChange) {
  // The folder settings follow FFmpeg; a runtime that holds only ffprobe sets none.
  write_script(tool_folder() / "ffprobe.exe", "true\n");
  auto cmd = media::ffprobe_command(nullptr);
  EXPECT_EQ(cmd.program(), (tool_folder() / "ffprobe.exe").string());
  EXPECT_FALSE(cmd.working_dir());
  EXPECT_FALSE(cmd.env_changed("PATH"));
}

TEST_F(MediaToolLocation, RuntimeRootsStartWithThePerUserRoot) {
  EXPECT_EQ(media::external_root_candidates(nullptr), std::vector<fs::path>{user_root()});
  // Beside the executable there is no "external" folder, so the handle adds nothing.
  EXPECT_EQ(media::external_root_candidates(&app.handle), std::vector<fs::path>{user_root()});
}

TEST_F(MediaToolLocation, FileArgumentsAreNeverOptionsOrProtocols) {
  EXPECT_EQ(media::media_file_arg("/v/a.mp4"), "file:/v/a.mp4");
  EXPECT_EQ(media::media_file_arg("-y.mp4"), "file:" + (dir() / "work" / "-y.mp4").string());
  EXPECT_EQ(media::media_file_arg("concat:/a.mp4|/b.mp4"), "file:" + (dir() / "work" / "concat:/a.mp4|/b.mp4").string());
}

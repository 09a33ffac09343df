/*
 * Calls the file commands by name with a JSON payload, as registered in a command table, against a
 * fake application. A successful call without a result answers null and a refused one answers its
 * error text, so a single comparison of the value covers both. The tests then look at the disk,
 * because a refusal must also leave files as they were. The copy and write helpers are called
 * directly where a state has to be reached that the command's path check would refuse first.
 */
#include "core/files/file_changes.h"
#include "core/files/file_ops.h"
#include "commands/files/register_files_commands.h"
#include "support/fake_app.h"
#include "files_env.h"
#include "commands/surface/command_call.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::read_file;
using test::write_file;

// The table is filled anew for each test, and the fake application keeps what its opener was asked
// to open, so neither carries over to another test.
class FilesCommands : public test::FilesEnv {
 protected:
  void SetUp() override {
    FilesEnv::SetUp();
    // Without this the table is empty and call() would find none of the names.
    files::register_files_commands(table);
  }
  tavro::testing::Outcome call(const std::string& name, Json payload) { return app.call(table, name, std::move(payload)); }

  surface::CommandTable table;
  tavro::testing::FakeApp app;
};

// A command's mode is part of its contract with the caller, so adding a command or changing its
// mode means changing this list too.
TEST_F(FilesCommands, RegisteredWithTheirModes) {
  using surface::CommandMode;
  const std::pair<const char*, CommandMode> expected[] = {
      {"create_dir", CommandMode::AsyncBlocking},
      {"rename_file", CommandMode::AsyncBlocking},
      {"delete_file", CommandMode::AsyncBlocking},
      {"write_json_file", CommandMode::SyncInline},
      {"check_projects_existence", CommandMode::SyncInline},
      {"open_path", CommandMode::Sync},
      {"open_path_in_file_manager", CommandMode::Sync},
      {"select_video_file", CommandMode::AsyncBlocking},
      {"select_output_directory", CommandMode::AsyncBlocking},
      {"select_temp_directory", CommandMode::AsyncBlocking},
      {"pick_custom_model_source", CommandMode::AsyncBlocking},
      {"create_project", CommandMode::AsyncBlocking},
      {"open_project", CommandMode::AsyncBlocking},
      {"import_custom_model", CommandMode::AsyncBlocking},
      {"list_custom_models", CommandMode::Sync},
      {"delete_custom_model", CommandMode::Sync},
      {"update_custom_model_classification", CommandMode::Sync},
      {"get_custom_models_directory", CommandMode::Sync},
      {"open_custom_models_folder", CommandMode::Sync},
      {"probe_custom_model_import", CommandMode::AsyncBlocking},
      {"list_bundled_models_for_engine", CommandMode::AsyncBlocking},
      {"find_models_on_disk", CommandMode::AsyncBlocking},
      {"probe_bundled_models_for_engine", CommandMode::AsyncBlocking},
      {"copy_file_to_checkpoint", CommandMode::AsyncBlocking},
      {"delete_checkpoint_files", CommandMode::AsyncBlocking},
      {"finalize_partial_output", CommandMode::Sync},
      {"get_latest_partial_output", CommandMode::Sync},
  };
  // The loop below looks up listed names and would not notice an extra command. Comparing the
  // sizes catches one that was registered but not listed.
  EXPECT_EQ(table.size(), std::size(expected));
  for (const auto& [name, mode] : expected) {
    // ASSERT, because the next line dereferences the pointer that find() returns.
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(table.find(name)->mode, mode) << name;
  }
}

TEST_F(FilesCommands, ArgumentsAreDecodedInOrderBeforeAnyWork) {
  // Both arguments are missing and the error names path, which shows that path is decoded first.
  auto r = call("write_json_file", Json::object());
  EXPECT_FALSE(r.ok);
  // rfind with position 0 tests whether the text begins with the prefix. What follows comes from
  // the decoder and is left open.
  EXPECT_EQ(r.value.get<std::string>().rfind("invalid args `path` for command `write_json_file`: ", 0), 0u);
  r = call("write_json_file", {{"path", (app_data / "x.json").string()}});
  EXPECT_EQ(r.value.get<std::string>().rfind("invalid args `content` for command `write_json_file`: ", 0), 0u);
  // A call with path but no content must fail before the target is touched, so not even an empty
  // file may appear.
  EXPECT_FALSE(fs::exists(app_data / "x.json"));
  r = call("open_path", {{"path", nullptr}});
  EXPECT_EQ(r.value.get<std::string>().rfind("invalid args `path` for command `open_path`: ", 0), 0u);
}

// A named pipe where the JSON file belongs is refused at once: opening it would wait for a reader.
TEST_F(FilesCommands, WriteJsonFileRefusesANamedPipe) {
  const fs::path fifo = app_data / "state.json";
  // ASSERT, because without the pipe the command would simply write a file and the checks below
  // would mean nothing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = call("write_json_file", {{"path", fifo.string()}, {"content", "{}"}});
  EXPECT_EQ(r.value, "Failed to write JSON file: " + fifo.string() + " is a named pipe, not a regular file");
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  // The pipe must still be there: replacing it with a regular file would also have avoided the
  // wait, but it is not what the error promises.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FilesCommands, CreateDir) {
  // Neither a nor b exists, so one call has to make both levels.
  EXPECT_EQ(call("create_dir", {{"path", (system_temp / "a/b").string()}}).value, nullptr);
  EXPECT_TRUE(fs::is_directory(system_temp / "a/b"));
  EXPECT_TRUE(call("create_dir", {{"path", (system_temp / "a").string()}}).ok);  // exists already
  // A regular file holds the name. That is an error, unlike a folder that exists already, which
  // counts as success.
  write_file(app_data / "taken", "x");
  EXPECT_EQ(call("create_dir", {{"path", (app_data / "taken").string()}}).value,
            "Failed to create directory: File exists (os error 17)");
  // The folder x does not exist, so the error names outside, the nearest folder that does.
  EXPECT_EQ(call("create_dir", {{"path", (outside / "x").string()}}).value,
            "Path is outside allowed roots: " + outside.string());
  EXPECT_FALSE(fs::exists(outside / "x"));
}

TEST_F(FilesCommands, RenameReplacesAndRefusesOutsideDestinations) {
  // Source and destination lie in two different roots, and the destination exists, so the move has
  // to replace it.
  write_file(system_temp / "out.fpscap.tmp.mp4", "capped");
  write_file(app_data / "out.mp4", "original");
  EXPECT_EQ(call("rename_file", {{"from", (system_temp / "out.fpscap.tmp.mp4").string()},
                                 {"to", (app_data / "out.mp4").string()}})
                .value,
            nullptr);
  EXPECT_EQ(read_file(app_data / "out.mp4"), "capped");
  EXPECT_FALSE(fs::exists(system_temp / "out.fpscap.tmp.mp4"));

  // A source inside the roots does not make up for a destination outside them: both ends are
  // checked.
  auto r = call("rename_file", {{"from", (app_data / "out.mp4").string()}, {"to", (outside / "stolen.mp4").string()}});
  EXPECT_EQ(r.value, "Path is outside allowed roots: " + outside.string());
  // The destination is refused before anything moves, so the source keeps its content.
  EXPECT_EQ(read_file(app_data / "out.mp4"), "capped");
  EXPECT_FALSE(fs::exists(outside / "stolen.mp4"));

  // A missing source outside the roots is refused as an existing one is: the answer does not tell
  // whether it exists.
  r = call("rename_file", {{"from", (outside / "x").string()}, {"to", (app_data / "x").string()}});
  EXPECT_EQ(r.value, "Path is outside allowed roots: " + (outside / "x").string());
  // Inside the roots a missing source is reported as missing, since there is nothing to hide
  // there.
  r = call("rename_file", {{"from", (app_data / "x").string()}, {"to", (app_data / "y").string()}});
  EXPECT_EQ(r.value, "Invalid path: No such file or directory (os error 2)");
}

// A rename cannot cross file systems, so the command has to fall back to copying. The result must
// look the same: destination replaced, source gone.
TEST_F(FilesCommands, RenameAcrossVolumesCopiesThenRemovesTheSource) {
  struct stat shm, here;
  // Compares device numbers. If both places are on the same device, a plain rename would succeed
  // and the fallback would go untested, so the test is skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(tree.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system to move across";
  // Must be a modifiable string: mkdtemp replaces the X's in place with the name it chose.
  std::string tmpl = "/dev/shm/tavro-files-XXXXXX";
  fs::path volume = ::mkdtemp(tmpl.data());
  // Makes the new folder the temporary folder and so an allowed root. Otherwise the source would
  // be refused before any move.
  env.set("TMPDIR", volume.string());
  write_file(volume / "part.mkv", "frames");
  write_file(app_data / "out.mkv", "old");
  EXPECT_EQ(call("rename_file", {{"from", (volume / "part.mkv").string()}, {"to", (app_data / "out.mkv").string()}}).value,
            nullptr);
  EXPECT_EQ(read_file(app_data / "out.mkv"), "frames");
  EXPECT_FALSE(fs::exists(volume / "part.mkv"));
  // The folder is not part of the fixture's tree, so the test removes it itself.
  fs::remove_all(volume);
}

TEST_F(FilesCommands, CopyFallbackReplacesALinkInsteadOfWritingThroughIt) {
  write_file(system_temp / "src.bin", "new bytes");
  ::chmod((system_temp / "src.bin").c_str(), 0640);
  write_file(outside / "victim", "keep");
  // The destination is a link to an outside file. Opening it for writing would follow the link and
  // overwrite victim.
  fs::create_symlink(outside / "victim", app_data / "dest.bin");
  // The helper returns an error code, so false means success.
  ASSERT_FALSE(files::copy_file_replacing(system_temp / "src.bin", app_data / "dest.bin"));
  EXPECT_EQ(read_file(outside / "victim"), "keep");
  // The link itself was replaced by a regular file, which is why victim keeps its content.
  EXPECT_FALSE(fs::is_symlink(app_data / "dest.bin"));
  EXPECT_EQ(read_file(app_data / "dest.bin"), "new bytes");
  // The copy takes over the source's 0640 mode, not the default for new files.
  EXPECT_EQ(fs::status(app_data / "dest.bin").permissions(), fs::perms(0640));

  // A folder cannot be copied, and a failed copy leaves nothing beside the destination.
  fs::create_directories(system_temp / "folder");
  // dest.bin exists from the copy above, so this also shows that a failed copy leaves the old
  // destination whole.
  auto ec = files::copy_file_replacing(system_temp / "folder", app_data / "dest.bin");
  EXPECT_EQ(ec, std::errc::is_a_directory);
  EXPECT_EQ(read_file(app_data / "dest.bin"), "new bytes");
  // dest.bin is the one entry expected. A temporary file left by the failed copy would make it
  // two.
  EXPECT_EQ(std::distance(fs::directory_iterator(app_data), fs::directory_iterator()), 1);

  // A named pipe in place of the source is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((system_temp / "pipe").c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, so the file type has to be
  // checked without such an open.
  EXPECT_EQ(files::copy_file_replacing(system_temp / "pipe", app_data / "dest.bin"), std::errc::invalid_argument);
  EXPECT_EQ(read_file(app_data / "dest.bin"), "new bytes");
}

TEST_F(FilesCommands, DeleteFile) {
  // Made read-only below. On POSIX systems removal depends on the folder's permissions and not the
  // file's, so it still succeeds.
  write_file(app_data / "ro.txt", "x");
  ::chmod((app_data / "ro.txt").c_str(), 0444);
  EXPECT_EQ(call("delete_file", {{"path", (app_data / "ro.txt").string()}}).value, nullptr);
  EXPECT_FALSE(fs::exists(app_data / "ro.txt"));
  // Even an empty folder is refused: the command removes files alone.
  fs::create_directories(app_data / "dir");
  EXPECT_EQ(call("delete_file", {{"path", (app_data / "dir").string()}}).value,
            "Failed to delete file: Is a directory (os error 21)");
  write_file(outside / "keep.txt", "x");
  fs::create_symlink(outside / "keep.txt", app_data / "keep-link");
  // Removal takes the named file, never what a link names: a link is refused.
  EXPECT_EQ(call("delete_file", {{"path", (app_data / "keep-link").string()}}).value,
            "Invalid target path: it is a symbolic link");
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST_F(FilesCommands, WriteJsonFile) {
  const std::string target = (app_data / "settings.json").string();
  // The content is written as given and not parsed, so text that is not JSON is accepted.
  EXPECT_EQ(call("write_json_file", {{"path", target}, {"content", "not json at all, {"}}).value, nullptr);
  EXPECT_EQ(read_file(target), "not json at all, {");
  EXPECT_TRUE(call("write_json_file", {{"path", target}, {"content", "{}"}}).ok);
  // The second text is shorter than the first. Nothing of the longer one may remain after it.
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_EQ(call("write_json_file", {{"path", (app_data / "missing/x.json").string()}, {"content", "{}"}}).value,
            "Invalid target parent directory: No such file or directory (os error 2)");
  // A missing parent folder is an error and is not created along the way.
  EXPECT_FALSE(fs::exists(app_data / "missing"));

  write_file(outside / "victim.json", "keep");
  fs::create_symlink(outside / "victim.json", app_data / "link.json");
  EXPECT_EQ(call("write_json_file", {{"path", (app_data / "link.json").string()}, {"content", "{}"}}).value,
            "Invalid target path: it is a symbolic link");
  EXPECT_EQ(read_file(outside / "victim.json"), "keep");
  // A link that appears after the check is replaced, not followed.
  EXPECT_FALSE(files::write_file_replacing(app_data / "link.json", "{}"));
  // The helper was called directly on the link, past the check that refused it in the command, and
  // still did not write through it.
  EXPECT_EQ(read_file(outside / "victim.json"), "keep");
  EXPECT_FALSE(fs::is_symlink(app_data / "link.json"));
}

TEST_F(FilesCommands, OpenPathHandsTheLiteralPathToTheOpener) {
  // Spaces, quotes of a command and operators that a shell would act on. The whole name must
  // arrive as one literal string.
  const fs::path odd = outside / "a & b | c ^ d; $(rm -rf x).mp4";
  write_file(odd, "x");
  EXPECT_EQ(call("open_path", {{"path", odd.string()}}).value, nullptr);
  EXPECT_EQ(app.opener.opened(), Json(std::vector<std::string>{odd.string()}));  // outside every root: allowed

  // Existence is checked first, so the error comes from the command and not from the opener.
  EXPECT_EQ(call("open_path", {{"path", "/no/such/file.mp4"}}).value, "Path does not exist: /no/such/file.mp4");
  // From here on the opener fails with this text, so the successful calls have to come before it.
  app.opener.refuse("no application for video/mp4");
  EXPECT_EQ(call("open_path", {{"path", odd.string()}}).value, "Failed to open path: no application for video/mp4");
}

TEST_F(FilesCommands, OpenPathInFileManagerShowsTheFolder) {
  // For a file the folder around it is opened; for a folder, the folder itself. The two calls
  // below therefore open the same place.
  write_file(outside / "clip.mp4", "x");
  EXPECT_TRUE(call("open_path_in_file_manager", {{"path", (outside / "clip.mp4").string()}}).ok);
  EXPECT_TRUE(call("open_path_in_file_manager", {{"path", outside.string()}}).ok);
  write_file(cwd / "sub/clip.mp4", "x");
  EXPECT_TRUE(call("open_path_in_file_manager", {{"path", "sub/clip.mp4"}}).ok);  // from the working folder
  // The relative "sub/clip.mp4" reaches the opener as an absolute folder under the working folder.
  // The list also fixes the order of the three calls.
  EXPECT_EQ(app.opener.opened(), Json(std::vector<std::string>{outside.string(), outside.string(), (cwd / "sub").string()}));
  EXPECT_EQ(call("open_path_in_file_manager", {{"path", "missing"}}).value, "Path does not exist: missing");
  // The file exists, so the existence check passes, but "bare.txt" has no folder part and its
  // parent path is empty. The command reports that instead of opening the working folder.
  write_file(cwd / "bare.txt", "x");
  EXPECT_EQ(call("open_path_in_file_manager", {{"path", "bare.txt"}}).value,
            "Cannot resolve parent directory for path: bare.txt");
  // Set last, as it would make the earlier calls fail too. The opener's text appears after the
  // command's own prefix.
  app.opener.refuse("xdg-open not found");
  EXPECT_EQ(call("open_path_in_file_manager", {{"path", outside.string()}}).value,
            "Failed to open folder: xdg-open not found");
}

}  // namespace
}  // namespace tavro

/*
 * Runs tables of paths through the free functions that decide which paths may be used, and
 * compares the outcome with an exact string. A fixture first builds files and links inside and
 * outside the allowed roots; check() then calls a row's resolver with the shared grants and turns
 * a FileError into text, so answers and refusals are compared alike. Grants have to be added
 * before the rows that rely on them. Asking for an output target adds a grant itself, so in that
 * test the later assertions depend on the rows already run.
 */
#include "core/files/file_access_guard.h"
#include "files_env.h"
#include "core/files/file_error.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using Resolver = std::function<fs::path(const files::PathGrants&, std::string_view)>;

// One row of a table. Answers here are absolute paths beginning with '/', so they cannot be
// mistaken for a text beginning with "error: ".
struct GuardCase {
  std::string name;
  Resolver resolve;
  std::string path;
  std::string expected;  // the answered path, or "error: " and the text
};

// googletest builds a new fixture object for each test, so grants made in one test do not reach
// the next.
class FilesGuard : public test::FilesEnv {
 protected:
  void SetUp() override {
    // The base goes first: the files below are written into folders that belong to it.
    FilesEnv::SetUp();
    test::write_file(app_data / "in.json", "{}");
    test::write_file(system_temp / "clip.mp4", "x");
    test::write_file(home / "Videos/holiday.mp4", "x");
    test::write_file(outside / "secret.txt", "s");
    test::write_file(cwd / "here.txt", "x");
    // The folder's name merely continues the name of a root. A comparison of plain text would take
    // it for something inside that root.
    test::write_file(tree.path() / "systmpx/sibling.txt", "x");
    fs::create_symlink(outside, app_data / "out-link");
    fs::create_symlink(outside / "secret.txt", app_data / "secret-link");
    fs::create_symlink(app_data / "in.json", app_data / "in-link");
    // The target is never written, so this link dangles. A writer that followed it would create
    // new.json in the outside folder.
    fs::create_symlink(outside / "new.json", app_data / "dangling-link");
  }

  // Rows run in the order given against the same grants, so a row that adds a grant affects the
  // rows after it.
  void check(const std::vector<GuardCase>& cases) {
    for (const auto& c : cases) {
      // Adds the row's name and path to a failure message, since all rows fail at the same source
      // line.
      SCOPED_TRACE(c.name + ": " + c.path);
      std::string got;
      try {
        got = c.resolve(grants, c.path).string();
      } catch (const files::FileError& e) {
        got = std::string("error: ") + e.what();
      }
      // EXPECT rather than ASSERT, so one wrong row does not hide the results of the rows below
      // it.
      EXPECT_EQ(got, c.expected);
    }
  }

  // Empty at the start, which leaves just the built-in roots. Tests about chosen files fill it
  // before they call check().
  files::PathGrants grants;
};

// Answers with the path after links and '..' are resolved on disk: in-link comes back as in.json.
const Resolver existing = [](const files::PathGrants& g, std::string_view p) {
  return files::resolve_allowed_existing_path(g, p);
};
// Judges the folder that holds the target and answers with the path as it was written: a "/./" in
// the input is still there in the answer.
const Resolver write_target = [](const files::PathGrants& g, std::string_view p) {
  return files::resolve_allowed_write_target(g, p);
};
// Accepts folders that do not exist yet by judging the nearest one that does: for
// home/Projects/new the expected refusal names home.
const Resolver new_path = files::resolve_allowed_new_path;

// The path is resolved before it is compared with the roots, so a refusal names the real place:
// secret-link is reported as outside/secret.txt. Since '..' is followed on disk, "sub/.." fails
// when sub is missing, although cleaning the text would have left a valid path.
TEST_F(FilesGuard, ExistingPaths) {
  const std::string outside_err = "error: Path is outside allowed roots: ";
  check({
      {"relative", existing, "data/out.json", "error: Path must be absolute"},
      {"empty", existing, "", "error: Path must be absolute"},
      {"file in the temporary folder", existing, text(system_temp / "clip.mp4"), text(system_temp / "clip.mp4")},
      {"the temporary folder itself", existing, text(system_temp), text(system_temp)},
      {"'..' after a missing folder", existing, text(app_data) + "//./sub/../in.json",
       "error: Invalid path: No such file or directory (os error 2)"},
      {"file in the data folder", existing, text(app_data) + "//./in.json", text(app_data / "in.json")},
      {"link to a file inside", existing, text(app_data / "in-link"), text(app_data / "in.json")},
      {"link to a file outside", existing, text(app_data / "secret-link"), outside_err + text(outside / "secret.txt")},
      {"through a linked folder", existing, text(app_data / "out-link/secret.txt"), outside_err + text(outside / "secret.txt")},
      {"climbing out with ..", existing, text(app_data) + "/../../../../outside/secret.txt",
       outside_err + text(outside / "secret.txt")},
      {"the home folder is not a root", existing, text(home / "Videos/holiday.mp4"),
       outside_err + text(home / "Videos/holiday.mp4")},
      {"the working folder is not a root", existing, text(cwd / "here.txt"), outside_err + text(cwd / "here.txt")},
      {"a sibling that extends the root's name", existing, text(tree.path() / "systmpx/sibling.txt"),
       outside_err + text(tree.path() / "systmpx/sibling.txt")},
      {"$APPDATA/tavro", existing, text(appdata / "tavro"), text(appdata / "tavro")},
      {"missing", existing, text(app_data / "nope"), "error: Invalid path: No such file or directory (os error 2)"},
  });
}

// The last name must be a real file name, so "/" and ".." are refused. A link is refused wherever
// it points, even to a file inside a root. When the folder is outside, the error names the folder
// and not the file: outside, not outside/new.json.
TEST_F(FilesGuard, WriteTargets) {
  check({
      {"new file in the data folder", write_target, text(app_data) + "/./new.json", text(app_data) + "/./new.json"},
      {"missing folder", write_target, text(app_data / "nope/new.json"),
       "error: Invalid target parent directory: No such file or directory (os error 2)"},
      {"the root", write_target, "/", "error: Invalid target path"},
      {"ending in ..", write_target, text(app_data / ".."), "error: Invalid target path"},
      {"relative", write_target, "new.json", "error: Path must be absolute"},
      {"folder outside", write_target, text(outside / "new.json"),
       "error: Path is outside allowed roots: " + text(outside)},
      {"through a linked folder", write_target, text(app_data / "out-link/new.json"),
       "error: Path is outside allowed roots: " + text(outside)},
      {"a link to a file outside", write_target, text(app_data / "secret-link"),
       "error: Invalid target path: it is a symbolic link"},
      {"a dangling link", write_target, text(app_data / "dangling-link"),
       "error: Invalid target path: it is a symbolic link"},
      {"a link to a file inside", write_target, text(app_data / "in-link"),
       "error: Invalid target path: it is a symbolic link"},
  });
}

TEST_F(FilesGuard, NewPaths) {
  // In "nx/../../../../outside/evil" nx is missing, so the '..' after it has nothing on disk to be
  // checked against and is refused. In "/../com.tavro.app/x" the '..' passes over existing folders
  // and is accepted, with the answer left as written.
  check({
      {"three missing levels", new_path, text(app_data / "a/b/c"), text(app_data / "a/b/c")},
      {"an existing folder", new_path, text(app_data), text(app_data)},
      {".. below a missing folder", new_path, text(app_data) + "/nx/../../../../outside/evil",
       "error: Invalid path: '..' is not allowed below a folder that does not exist"},
      {".. over existing folders", new_path, text(app_data) + "/../com.tavro.app/x", text(app_data) + "/../com.tavro.app/x"},
      {"below the home folder", new_path, text(home / "Projects/new"), "error: Path is outside allowed roots: " + text(home)},
      {"through a linked folder", new_path, text(app_data / "out-link/new"),
       "error: Path is outside allowed roots: " + text(outside)},
      {"under a dangling link", new_path, text(app_data / "dangling-link/sub"),
       "error: Invalid path: No such file or directory (os error 2)"},
      {"relative", new_path, "a/b", "error: Path must be absolute"},
  });
  // Resolving a refused path must not create anything on the way.
  EXPECT_FALSE(fs::exists(outside / "evil"));
}

TEST_F(FilesGuard, ChosenFilesAndFoldersBecomeRoots) {
  test::write_file(home / "Videos/out/clip.mp4", "x");
  // With true, everything below the folder is reachable, including names and subfolders that do
  // not exist yet.
  grants.grant(home / "Videos/out", true);
  // With false the grant covers this one file, for reading and as a write target. other.mp4 in the
  // same folder stays refused, and the error names Videos.
  grants.grant(home / "Videos/holiday.mp4", false);
  check({
      {"file in a chosen folder", existing, text(home / "Videos/out/clip.mp4"), text(home / "Videos/out/clip.mp4")},
      {"new file in a chosen folder", write_target, text(home / "Videos/out/new.mp4"), text(home / "Videos/out/new.mp4")},
      {"new folder in a chosen folder", new_path, text(home / "Videos/out/a/b"), text(home / "Videos/out/a/b")},
      {"a chosen file", existing, text(home / "Videos/holiday.mp4"), text(home / "Videos/holiday.mp4")},
      {"a chosen file as target", write_target, text(home / "Videos/holiday.mp4"), text(home / "Videos/holiday.mp4")},
      {"its neighbour", write_target, text(home / "Videos/other.mp4"),
       "error: Path is outside allowed roots: " + text(home / "Videos")},
  });
}

// An output beside a chosen file: only a new file named after it, never a neighbour, and once
// made it is granted by itself, so it can be read back and written again.
TEST_F(FilesGuard, OutputsBesideAChosenFile) {
  // The name begins with the stem of taken.mp4, chosen below, but the file is there before any
  // output is asked for. It must therefore count as the user's own.
  test::write_file(home / "Videos/taken_studio.mp4", "the user's");
  // Makes the sub folder exist, so that the rows below it are refused for being outside and not
  // for a missing parent.
  test::write_file(home / "Videos/sub/holiday_x.mp4", "x");
  // Its name fits holiday.mp4, but writing through it would create a file in the outside folder.
  fs::create_symlink(outside / "new.mp4", home / "Videos/holiday_link.mp4");
  grants.grant(home / "Videos/holiday.mp4", false);
  grants.grant(home / "Videos/taken.mp4", false);
  // Answering an output target also records a grant, which the const parameter does not allow for.
  // The lambda therefore ignores it and works on the fixture's own object.
  const Resolver output = [this](const files::PathGrants&, std::string_view p) {
    return files::resolve_allowed_output_target(grants, p);
  };
  const Resolver folder = files::resolve_allowed_output_folder;
  const std::string outside_err = "error: Path is outside allowed roots: ";
  const auto videos = home / "Videos";
  // With the stem "holiday", holiday_studio.mp4 and holiday.gif fit, while other.mp4 and
  // .holiday.mp4 do not. A new name that does not fit is refused with the folder in the error; a
  // name already taken is refused with the file itself.
  check({
      {"a new file named after it", output, text(videos / "holiday_studio.mp4"), text(videos / "holiday_studio.mp4")},
      {"another new file named after it", output, text(videos / "holiday.gif"), text(videos / "holiday.gif")},
      {"an existing file named after a chosen one", output, text(videos / "taken_studio.mp4"),
       outside_err + text(videos / "taken_studio.mp4")},
      {"a new file under another name", output, text(videos / "other.mp4"), outside_err + text(videos)},
      {"a hidden name", output, text(videos / ".holiday.mp4"), outside_err + text(videos)},
      {"a link named after it", output, text(videos / "holiday_link.mp4"), outside_err + text(videos / "holiday_link.mp4")},
      {"a folder below it", output, text(videos / "sub/holiday_y.mp4"), outside_err + text(videos / "sub")},
      {"the plain write target gets nothing beside it", write_target, text(videos / "holiday_notes.json"),
       outside_err + text(videos)},
      {"its folder as an output folder", folder, text(videos), text(videos)},
      {"a folder below it as an output folder", folder, text(videos / "sub"), outside_err + text(videos / "sub")},
      {"a new folder beside it", folder, text(videos / "new"), outside_err + text(videos)},
  });
  EXPECT_FALSE(fs::exists(outside / "new.mp4"));
  // The grant exists as soon as the target is answered; the file is not written until below.
  EXPECT_TRUE(grants.allows(videos / "holiday_studio.mp4"));
  EXPECT_FALSE(grants.allows(videos / "taken_studio.mp4"));
  // Made once, it is the application's: read back and written again; a neighbour still is not.
  test::write_file(videos / "holiday_studio.mp4", "made");
  // The made file now exists just as taken_studio.mp4 does. The recorded grant alone makes the
  // difference between them.
  check({
      {"the made file read back", existing, text(videos / "holiday_studio.mp4"), text(videos / "holiday_studio.mp4")},
      {"the made file written again", output, text(videos / "holiday_studio.mp4"), text(videos / "holiday_studio.mp4")},
      {"the neighbour still", existing, text(videos / "taken_studio.mp4"), outside_err + text(videos / "taken_studio.mp4")},
  });
}

TEST_F(FilesGuard, RootsWithoutAppdata) {
  // The grants object exists already, so this also shows that the roots follow the environment at
  // the time of the call.
  env.unset("APPDATA");
  check({
      {"$APPDATA unset", existing, text(appdata / "tavro"), "error: Path is outside allowed roots: " + text(appdata / "tavro")},
      {"other roots still apply", existing, text(app_data / "in.json"), text(app_data / "in.json")},
  });
  // Made before the roots are asked for, so the test covers a configuration folder that exists.
  fs::create_directories(home / ".config/tavro");
  auto roots = files::allowed_roots();
  EXPECT_NE(std::find(roots.begin(), roots.end(), home / ".config/tavro"), roots.end());
  // Home itself must stay out of the list even though a folder below it is in, or all of the
  // user's files would be reachable.
  EXPECT_EQ(std::find(roots.begin(), roots.end(), home), roots.end());
}

// "/a/Anna" begins with the text "/a/Ann" but is a different folder, so paths are compared name by
// name. The root counts as within itself; its parent does not.
TEST(FilesGuardContainment, WholeComponentsOnly) {
  EXPECT_TRUE(files::path_within("/a/Ann", "/a/Ann"));
  EXPECT_TRUE(files::path_within("/a/Ann", "/a/Ann/x"));
  EXPECT_FALSE(files::path_within("/a/Ann", "/a/Anna"));
  EXPECT_FALSE(files::path_within("/a/Ann", "/a"));
  // The root "/" already ends in a separator. A check that appended another would look for "//"
  // and wrongly refuse "/a".
  EXPECT_TRUE(files::path_within("/", "/a"));
}

}  // namespace
}  // namespace tavro

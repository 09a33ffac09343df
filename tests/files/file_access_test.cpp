/*
 * Exercises the object that remembers what the user picked and what the application made, and
 * answers path requests from both. Reading, replacing, page writes, folders and new files each
 * have their own rule, checked through tables of rows whose outcome is compared as text. Creating
 * a new file differs from the rest: it puts an empty placeholder on disk, and the caller then
 * writes it and calls settle() to gain a grant, or discard() to remove it. A job that must survive
 * a crash also reports its files with made(), and keep_in() names the record that a later object
 * reads.
 */
#include "core/files/file_access.h"
#include "files_env.h"
#include "core/files/file_error.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using Resolver = std::function<fs::path(const files::FileAccess&, std::string_view)>;

// One expected outcome. Because success and refusal share a single string, a path that is answered
// where a refusal was due shows up as an ordinary mismatch.
struct GuardCase {
  std::string name;
  Resolver resolve;
  std::string path;
  std::string expected;  // the answered path, or "error: " and the text
};

// Each test gets its own grants and its own set-up, so placeholders and picks from one test do not
// shift the free names in another.
class FilesGuard : public test::FilesEnv {
 protected:
  void SetUp() override {
    // Has to come before the writes and links below, which use the base's folders.
    FilesEnv::SetUp();
    test::write_file(app_data / "in.json", "{}");
    test::write_file(system_temp / "clip.mp4", "x");
    test::write_file(home / "Videos/holiday.mp4", "x");
    test::write_file(outside / "secret.txt", "s");
    test::write_file(cwd / "here.txt", "x");
    test::write_file(tree.path() / "systmpx/sibling.txt", "x");
    fs::create_symlink(outside, app_data / "out-link");
    fs::create_symlink(outside / "secret.txt", app_data / "secret-link");
    fs::create_symlink(app_data / "in.json", app_data / "in-link");
    // Nothing creates outside/new.json, so the link has no target. Checking whether the target
    // exists would report the name as free; the link itself has to be looked at.
    fs::create_symlink(outside / "new.json", app_data / "dangling-link");
  }

  // Rows are not independent: new_file leaves a placeholder on disk, so a name used by one row is
  // taken for the next.
  void check(const std::vector<GuardCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + ": " + c.path);
      std::string got;
      try {
        got = c.resolve(grants, c.path).string();
      } catch (const files::FileError& e) {
        // Just FileError becomes a result to compare. Another exception type would end the test as
        // a failure.
        got = std::string("error: ") + e.what();
      }
      EXPECT_EQ(got, c.expected);
    }
  }

  // Holds no picks and no record until a test adds them, so the first tables see the application's
  // own folders alone.
  files::FileAccess grants;
};

const Resolver existing = [](const files::FileAccess& g, std::string_view p) {
  return g.read(p);
};
// For overwriting a file the application may replace: one in its own folders or an output it made.
// A file the user picked to be read is refused.
const Resolver write_target = [](const files::FileAccess& g, std::string_view p) { return g.replace(p); };
// Narrower than replace for outputs: a settled output may be replaced by a job but not written by
// the page. A name picked in a save dialog is allowed here.
const Resolver page_write = [](const files::FileAccess& g, std::string_view p) { return g.page_write(p); };
const Resolver new_path = [](const files::FileAccess& g, std::string_view p) { return g.create_folder(p); };
const Resolver output_folder = [](const files::FileAccess& g, std::string_view p) { return g.output_folder(p); };
// Keeps the path and drops the rest of the result. Without settle() or discard() the placeholder
// stays on disk and no grant is added.
const Resolver new_file = [](const files::FileAccess& g, std::string_view p) { return g.create_new(p).path; };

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

// The answer is the cleaned path: "/./new.json" comes back as new.json directly in the data
// folder. A refusal for a place outside names the whole resolved target, so out-link/new.json is
// reported as outside/new.json.
TEST_F(FilesGuard, WriteTargets) {
  // A trailing slash leaves an empty last name in std::filesystem, so "new.json/" gets its own
  // refusal. A link is refused whether its target is outside, missing or inside.
  check({
      {"new file in the data folder", write_target, text(app_data) + "/./new.json", text(app_data / "new.json")},
      {"a name ending in a slash", write_target, text(app_data) + "/new.json/", "error: Invalid target path: a file name cannot end with '/'"},
      {"missing folder", write_target, text(app_data / "nope/new.json"),
       "error: Invalid target parent directory: No such file or directory (os error 2)"},
      {"the root", write_target, "/", "error: Invalid target path"},
      {"ending in ..", write_target, text(app_data / ".."), "error: Invalid target path"},
      {"relative", write_target, "new.json", "error: Path must be absolute"},
      {"folder outside", write_target, text(outside / "new.json"),
       "error: Path is outside allowed roots: " + text(outside / "new.json")},
      {"through a linked folder", write_target, text(app_data / "out-link/new.json"),
       "error: Path is outside allowed roots: " + text(outside / "new.json")},
      {"a link to a file outside", write_target, text(app_data / "secret-link"),
       "error: Invalid target path: it is a symbolic link"},
      {"a dangling link", write_target, text(app_data / "dangling-link"),
       "error: Invalid target path: it is a symbolic link"},
      {"a link to a file inside", write_target, text(app_data / "in-link"),
       "error: Invalid target path: it is a symbolic link"},
  });
}

// The deepest existing folder decides: a/b/c has three missing levels but hangs from the data
// folder, while Projects/new hangs from home and is refused with home in the error. Unlike a write
// target, an accepted path comes back as written, '..' included.
TEST_F(FilesGuard, NewPaths) {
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
  // The refused '..' path would have led here if it had been cleaned as text and then created.
  EXPECT_FALSE(fs::exists(outside / "evil"));
}

TEST_F(FilesGuard, PickedFilesAndFolders) {
  test::write_file(home / "Videos/out/clip.mp4", "x");
  // A file that was in the folder before it was picked. Picking the folder lets the application
  // add files beside it, not overwrite it.
  test::write_file(home / "Videos/out/old.mp4", "the user's");
  // A folder pick opens everything below it for reading and for new files and folders.
  grants.picked(home / "Videos/out", files::Picked::Folder);
  grants.picked(home / "Videos/holiday.mp4", files::Picked::File);
  const auto out = home / "Videos/out";
  const std::string outside_err = "error: Path is outside allowed roots: ";
  // old.mp4 is taken, so the new file becomes "old (2).mp4", with the number between stem and
  // extension. Asking to replace old.mp4 is refused instead of being moved to another name: just
  // new files are renamed.
  check({
      {"file in a picked folder", existing, text(out / "clip.mp4"), text(out / "clip.mp4")},
      {"new file in a picked folder", new_file, text(out / "new.mp4"), text(out / "new.mp4")},
      {"a taken name in a picked folder takes the next free one", new_file, text(out / "old.mp4"), text(out / "old (2).mp4")},
      {"new folder in a picked folder", new_path, text(out / "a/b"), text(out / "a/b")},
      {"a picked file", existing, text(home / "Videos/holiday.mp4"), text(home / "Videos/holiday.mp4")},
      // What the user handed over is read, never replaced: not by a job, not by the page's writers.
      {"a picked file is not replaced", write_target, text(home / "Videos/holiday.mp4"), outside_err + text(home / "Videos/holiday.mp4")},
      {"nor written by the page", page_write, text(home / "Videos/holiday.mp4"), outside_err + text(home / "Videos/holiday.mp4")},
      {"a file the user had in a picked folder is not replaced", write_target, text(out / "old.mp4"), outside_err + text(out / "old.mp4")},
      {"its neighbour", new_file, text(home / "Videos/other.mp4"), outside_err + text(home / "Videos")},
  });
  // The rows above asked both to create and to replace this name; neither may touch its content.
  EXPECT_EQ(test::read_file(out / "old.mp4"), "the user's");
}

// Outputs beside a picked file: only new files named after it. A taken name (a neighbour, a link)
// moves to the next free one; so does the output whose partial name a neighbour holds.
TEST_F(FilesGuard, OutputsBesideAPickedFile) {
  const auto videos = home / "Videos";
  test::write_file(videos / "holiday_studio.mp4", "the user's");
  // The name that a job writing holiday_x.mp4 would use for its partial file, already held by the
  // user.
  test::write_file(videos / "holiday_x.partial.mp4", "the user's partial");
  test::write_file(videos / "sub/holiday_x.mp4", "x");
  // Creating a file through this link would put it outside. The name must count as taken although
  // the link's target is missing.
  fs::create_symlink(outside / "new.mp4", videos / "holiday_link.mp4");
  grants.picked(videos / "holiday.mp4", files::Picked::File);
  // The file is not written in this test; the pick alone is enough. Its stem is "a.b", with a dot
  // inside, which matters in the last part.
  grants.picked(videos / "a.b.mp4", files::Picked::File);
  const std::string outside_err = "error: Path is outside allowed roots: ";
  // A fitting name that is taken moves on: holiday_studio.mp4 becomes "holiday_studio (2).mp4",
  // and so does the link's name. The picked file's own name is refused instead of being numbered.
  // Names that do not begin with the stem are refused with the folder in the error, as no file of
  // that name exists to report.
  check({
      {"a new file named after it", new_file, text(videos / "holiday_new.mp4"), text(videos / "holiday_new.mp4")},
      {"a taken name", new_file, text(videos / "holiday_studio.mp4"), text(videos / "holiday_studio (2).mp4")},
      {"a link's name", new_file, text(videos / "holiday_link.mp4"), text(videos / "holiday_link (2).mp4")},
      {"a new file under another name", new_file, text(videos / "other.mp4"), outside_err + text(videos)},
      {"a hidden name", new_file, text(videos / ".holiday.mp4"), outside_err + text(videos)},
      {"the picked file itself", new_file, text(videos / "holiday.mp4"), outside_err + text(videos)},
      {"a name ending in a slash", new_file, text(videos / "holiday_y.mp4") + "/", "error: Invalid target path: a file name cannot end with '/'"},
      {"a folder below it", new_file, text(videos / "sub/holiday_y.mp4"), outside_err + text(videos / "sub")},
      {"its folder as an output folder", output_folder, text(videos), text(videos)},
      {"a folder below it as an output folder", output_folder, text(videos / "sub"), outside_err + text(videos / "sub")},
      {"a new folder beside it", output_folder, text(videos / "new"), outside_err + text(videos)},
  });
  EXPECT_EQ(test::read_file(videos / "holiday_studio.mp4"), "the user's");
  EXPECT_FALSE(fs::exists(outside / "new.mp4"));

  // Nothing is granted by creating: only what was made and settled.
  EXPECT_FALSE(grants.allows(videos / "holiday_new.mp4"));
  // Derives the companion from the output's name, so both carry the same number: "holiday_x
  // (2).mp4" gives "holiday_x (2).partial.mp4".
  const auto partial = [](const fs::path& p) { return p.parent_path() / (p.stem().string() + ".partial" + p.extension().string()); };
  // holiday_x.mp4 is free, but its companion holiday_x.partial.mp4 is the user's. Output and
  // companions are claimed together, so the pair moves to "(2)" and the first placeholder is taken
  // away again.
  files::NewFile job = grants.create_new(text(videos / "holiday_x.mp4"), files::Missing::Refuse, partial);
  EXPECT_EQ(job.path, videos / "holiday_x (2).mp4");
  ASSERT_EQ(job.companions, std::vector<fs::path>{videos / "holiday_x (2).partial.mp4"});
  EXPECT_EQ(test::read_file(videos / "holiday_x.partial.mp4"), "the user's partial");
  EXPECT_FALSE(fs::exists(videos / "holiday_x.mp4")) << "the name tried first is not left behind";
  // Just the output gets content. Its companion stays empty, which is why settling may remove it.
  test::write_file(job.path, "made");
  // Called after the output is written. From here on the path is granted, so the file can be read
  // back and replaced.
  grants.settle(job);
  EXPECT_TRUE(grants.allows(videos / "holiday_x (2).mp4"));
  EXPECT_FALSE(fs::exists(videos / "holiday_x (2).partial.mp4")) << "an empty partial file is removed";
  // A made output may be replaced or removed; never by the page's own writers.
  check({
      {"the made file read back", existing, text(job.path), text(job.path)},
      {"the made file replaced", write_target, text(job.path), text(job.path)},
      {"not by the page's writers", page_write, text(job.path), outside_err + text(job.path)},
  });

  // A failed output grants nothing and leaves nothing.
  files::NewFile failed = grants.create_new(text(videos / "holiday.desktop"));
  // The file is no longer an empty placeholder, so this shows that discarding removes a
  // half-written output too.
  test::write_file(failed.path, "half");
  grants.discard(failed);
  EXPECT_FALSE(fs::exists(videos / "holiday.desktop"));
  EXPECT_FALSE(grants.allows(videos / "holiday.desktop"));

  // A made output never widens what counts as beside a pick: "a.b" made beside "a.b.mp4" does not
  // make every "a..." name the application's to create.
  files::NewFile dotted = grants.create_new(text(videos / "a.b"));
  test::write_file(dotted.path, "made");
  // Adds a grant for "a.b" itself. The stem of that name is just "a", so treating it like a pick
  // would let apple.desktop through.
  grants.settle(dotted);
  // "a.b_x.mp4" begins with "a.b", the stem of the picked a.b.mp4, and is allowed. "apple.desktop"
  // begins with no pick's stem.
  check({
      {"a name after the made output's stem", new_file, text(videos / "apple.desktop"), outside_err + text(videos)},
      {"a name after the pick's stem", new_file, text(videos / "a.b_x.mp4"), text(videos / "a.b_x.mp4")},
  });
}

// A job's output and partial files are the application's from their creation: while the job runs,
// another output of the same name takes the next one; after a crash (the record read again at the
// next start) the next run of that output takes its own empty placeholder again.
TEST_F(FilesGuard, AJobsPlaceholdersAfterACrash) {
  const auto videos = home / "Videos";
  const fs::path record = app_data / ".tavro/grants/granted-paths.json";
  const auto partial = [](const fs::path& p) { return p.parent_path() / (p.stem().string() + ".partial" + p.extension().string()); };
  const std::string output = text(videos / "holiday_x.mp4");
  {
    // The inner block stands for the process that gets killed: the object ends with neither
    // settle() nor discard() called.
    files::FileAccess first;
    // Set before the pick and the made files, so that both reach the record. The second object
    // makes no picks and depends on it.
    first.keep_in(record);
    first.picked(videos / "holiday.mp4", files::Picked::File);
    files::NewFile running = first.create_new(output, files::Missing::Refuse, partial);
    // Reported while still empty, so a crash from here on leaves a trace of whose placeholder this
    // is.
    first.made(running.path);
    for (const auto& p : running.companions) first.made(p);
    // The first placeholder is empty and the application's own, yet its job is still running, so
    // it may not be handed out twice. This result is dropped without made() or settle(), so its
    // "(2)" placeholder stays on disk unrecorded.
    EXPECT_EQ(first.create_new(output, files::Missing::Refuse, partial).path, videos / "holiday_x (2).mp4");
    // The partial file has content when the process dies, while the output itself is still empty.
    test::write_file(videos / "holiday_x.partial.mp4", "frames so far");
  }  // killed: nothing settled
  files::FileAccess next;
  // Reads back both the pick of holiday.mp4, without which the name would be refused, and the made
  // files.
  next.keep_in(record);
  files::NewFile again = next.create_new(output, files::Missing::Refuse, partial);
  // The recorded placeholder is reused instead of moving on to another number. Its companion comes
  // back with it, even though that one already holds data.
  EXPECT_EQ(again.path, videos / "holiday_x.mp4");
  EXPECT_EQ(again.companions, std::vector<fs::path>{videos / "holiday_x.partial.mp4"});
  // A finished output of the application is no placeholder: it is never taken again.
  test::write_file(again.path, "finished");
  next.settle(again);
  // holiday_x.mp4 is finished and "(2)" still lies there from the first object, unrecorded, so the
  // next free name is "(3)".
  EXPECT_EQ(next.create_new(output).path, videos / "holiday_x (3).mp4");
}

// The page's own writers reach the application's folders and what the user chose in a save dialog.
TEST_F(FilesGuard, SaveDialogPicks) {
  test::write_file(home / "Documents/plan.tavro", "{}");
  grants.picked(home / "Documents/plan.tavro", files::Picked::SavedFile);
  // Not on disk yet. A save dialog may name a file that has still to be made, so the pick has to
  // cover the name itself.
  grants.picked(home / "Documents/new.tavro", files::Picked::SavedFile);
  const auto docs = home / "Documents";
  // The saved-file grant covers exactly the two names. other.tavro in the same folder is refused,
  // with the whole target in the error and not just its folder.
  check({
      {"a saved file written", page_write, text(docs / "plan.tavro"), text(docs / "plan.tavro")},
      {"a saved name not yet made", page_write, text(docs / "new.tavro"), text(docs / "new.tavro")},
      {"an application folder", page_write, text(app_data / "x.json"), text(app_data / "x.json")},
      {"its neighbour", page_write, text(docs / "other.tavro"), "error: Path is outside allowed roots: " + text(docs / "other.tavro")},
  });
}

TEST_F(FilesGuard, RootsWithoutAppdata) {
  // Changed after the grants object was built, so the folder list cannot be one fixed at
  // construction.
  env.unset("APPDATA");
  check({
      {"$APPDATA unset", existing, text(appdata / "tavro"), "error: Path is outside allowed roots: " + text(appdata / "tavro")},
      {"other roots still apply", existing, text(app_data / "in.json"), text(app_data / "in.json")},
  });
  // Created first, so that the list is asked for while the folder exists.
  fs::create_directories(home / ".config/tavro");
  auto roots = files::FileAccess::app_folders();
  EXPECT_NE(std::find(roots.begin(), roots.end(), home / ".config/tavro"), roots.end());
  // Having .config/tavro in the list must not bring in the home folder above it.
  EXPECT_EQ(std::find(roots.begin(), roots.end(), home), roots.end());
}

// The first argument is the containing folder. Equality counts as within, a parent does not, and a
// longer name such as Anna for Ann is a different folder.
TEST(FilesGuardContainment, WholeComponentsOnly) {
  EXPECT_TRUE(files::path_within("/a/Ann", "/a/Ann"));
  EXPECT_TRUE(files::path_within("/a/Ann", "/a/Ann/x"));
  EXPECT_FALSE(files::path_within("/a/Ann", "/a/Anna"));
  EXPECT_FALSE(files::path_within("/a/Ann", "/a"));
  // With "/" as the folder there is no further separator to look for after it, which makes it a
  // case of its own.
  EXPECT_TRUE(files::path_within("/", "/a"));
}

}  // namespace
}  // namespace tavro

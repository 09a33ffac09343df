/*
 * Drives the file commands through a fake application whose dialogs answer from a script, and
 * checks both what each dialog was asked to show and what the command answers. The fixture
 * registers the commands into a table on top of a temporary home, so a test scripts its choices
 * first and then calls by name. Chosen paths come back as the command's value and are recorded as
 * grants, while a cancelled dialog answers null. Project creation is also checked on disk against
 * the fixed skeleton text.
 */
#include "commands/files/project_files.h"
#include "core/files/project_file.h"
#include "commands/files/register_files_commands.h"
#include "support/fake_app.h"
#include "files_env.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using surface::DialogFilter;

struct DialogExpectation {
  const char* command;
  const char* title;
  bool directory;
  bool save;
  std::vector<DialogFilter> filters;
  std::optional<fs::path> default_path;
};

// Compares by position, so the same filters in another order count as different.
bool same_filters(const std::vector<DialogFilter>& a, const std::vector<DialogFilter>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].extensions != b[i].extensions) return false;
  return true;
}

class FilesDialogs : public test::FilesEnv {
 protected:
  void SetUp() override {
    FilesEnv::SetUp();
    files::register_files_commands(table);
  }
  tavro::testing::Outcome call(const std::string& name) { return app.call(table, name); }
  surface::CommandTable table;
  tavro::testing::FakeApp app;
};

TEST_F(FilesDialogs, EachCommandShowsItsDialog) {
  const DialogFilter project{"tavro Project File", {"tavro"}};
  const DialogExpectation rows[] = {
      {"select_video_file", "Select Video File", false, false,
       {{"Video Files", {"mp4", "mkv", "mov", "avi", "webm", "flv", "m4v"}}, {"All Files", {"*"}}}, std::nullopt},
      {"select_output_directory", "Select Output Directory", true, false, {}, std::nullopt},
      {"select_temp_directory", "Select Cache Directory", true, false, {}, std::nullopt},
      {"pick_custom_model_source", "Select Model File to Import", false, false,
       {{"Model Files", {"onnx", "pth"}}, {"ONNX Models", {"onnx"}}, {"PyTorch Models", {"pth"}}, {"All Files", {"*"}}},
       std::nullopt},
      {"create_project", "Create new project", false, true, {project}, fs::path("Untitled.tavro")},
      {"open_project", "Open tavro project", false, false, {project}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    // The fake keeps adding to this list, so it is emptied for each row; otherwise the size check
    // of 1 and shown[0] would refer to earlier commands.
    app.dialogs.shown.clear();
    auto outcome = call(row.command);  // nothing scripted: the user cancels
    EXPECT_TRUE(outcome.ok);
    // Cancelling is a success with a null value, not an error.
    EXPECT_EQ(outcome.value, nullptr);
    ASSERT_EQ(app.dialogs.shown.size(), 1u);
    const auto& shown = app.dialogs.shown[0];
    EXPECT_EQ(shown.title, row.title);
    EXPECT_EQ(shown.directory, row.directory);
    EXPECT_EQ(shown.save, row.save);
    EXPECT_TRUE(same_filters(shown.filters, row.filters));
    EXPECT_EQ(shown.default_path, row.default_path);
  }
  // SetUp creates this folder empty, so a file here would mean that a cancelled command had
  // written something.
  EXPECT_TRUE(fs::is_empty(app_data));
}

TEST_F(FilesDialogs, ChosenPathsAreAnsweredAndGranted) {
  // The .txt ending is deliberate: the video filters shape the dialog, but the command answers
  // whatever path was chosen.
  const fs::path video = home / "Videos/any.txt";
  const fs::path folder = home / "Renders";
  test::write_file(video, "x");
  fs::create_directories(folder);
  // The choices are used up in order, one for each call below. The last name holds the byte 0xFF,
  // which is not valid UTF-8.
  app.dialogs.script({video, folder, fs::path(home / "bad\xff.mp4")});
  EXPECT_EQ(call("select_video_file").value, video.string());
  EXPECT_EQ(call("select_output_directory").value, folder.string());
  // The invalid byte comes back as U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(call("select_video_file").value, (home / "bad\xEF\xBF\xBD.mp4").string());
  EXPECT_TRUE(app.grants.allows(video));
  // A chosen folder covers files below it, even ones that do not exist yet; a chosen file covers
  // itself and not its neighbours.
  EXPECT_TRUE(app.grants.allows(folder / "out.mp4"));
  EXPECT_FALSE(app.grants.allows(home / "Videos/other.mp4"));
}

TEST(FilesProjectSkeleton, FixedDocument) {
  std::string doc = files::project_skeleton();
  EXPECT_EQ(doc.size(), 581u);
  // 34 line breaks with none at the end make 35 lines.
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\n'), 34);
  EXPECT_NE(doc.back(), '\n');
  EXPECT_EQ(doc.substr(0, 60), "{\n  \"interpolation\": [\n    {\n      \"codec\": \"H264\",\n      \"e");
  auto parsed = Json::parse(doc);
  EXPECT_EQ(parsed["upscaling"][0], (Json{{"codec", "H264"}, {"engine", ""}, {"inputFile", ""}, {"outputContainer", ""},
                                          {"outputPath", ""}, {"params", ""}, {"scale", ""}}));
  EXPECT_EQ(parsed["restoration"][0]["model"], "");
  // Json sorts its keys when parsing, so the order of the sections can only be checked in the
  // text.
  EXPECT_LT(doc.find("\"restoration\""), doc.find("\"upscaling\""));
}

TEST_F(FilesDialogs, CreateProjectWritesTheSkeletonOverAnyOldContent) {
  const fs::path project = home / "Projects/Final Cut.tavro";
  // Longer than the 581-byte skeleton, so a write that did not truncate would leave a tail of x
  // behind.
  test::write_file(project, std::string(5000, 'x'));
  app.dialogs.script({project});
  ::testing::internal::CaptureStdout();
  auto outcome = call("create_project");
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome.value, project.string());
  EXPECT_EQ(test::read_file(project), files::project_skeleton());
  EXPECT_EQ(printed, "Project created at: " + project.string() + "\n");

  // The parent folder is missing: the command reports the system error and does not create the
  // folder.
  app.dialogs.script({home / "missing/New.tavro"});
  outcome = call("create_project");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.value, "Failed to write project file: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(home / "missing"));
}

TEST_F(FilesDialogs, OpenProjectAnswersAnyChosenFile) {
  // An empty file is no valid project, yet its path is answered and its content left alone.
  test::write_file(home / "empty.tavro", "");
  app.dialogs.script({home / "empty.tavro"});
  EXPECT_EQ(call("open_project").value, (home / "empty.tavro").string());
  EXPECT_EQ(test::read_file(home / "empty.tavro"), "");
}

}  // namespace
}  // namespace tavro

/*
 * Pins how a project path turns into the name and short path of the recent list, and which listed
 * projects come back as existing. The first test feeds a table of paths straight to project_name
 * and display_path. The second sends a list through the command table, where a path needs both
 * permission and a file on disk to return as a record holding those two texts.
 */
#include "core/files/recent_projects.h"
#include "commands/files/register_files_commands.h"
#include "support/fake_app.h"
#include "files_env.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using files::display_path;
using files::project_name;

TEST(FilesRecentProjectNames, StemAndShortPath) {
  struct Case {
    std::string path, name, display;
  };
  const std::string p48 = "/home/user/projects/season-two/final-cut01.tavro";  // 48 bytes
  const std::string p49 = "/home/user/projects/season-two/final-cut012.tavro";
  // The limit counts bytes, not characters: this path would fit within 48 as 39 characters, but
  // its 52 bytes get it shortened.
  const std::string accented = "/home/ü/Проекты/Сезон 2/Final Cut.tavro";  // 39 characters, 52 bytes
  const std::string long_name(60, 'n');
  // The short form is ".../", the parent folder and the name without its extension; where no
  // parent folder exists, "..." takes its place. A path that ends in ".." or is just the root has
  // no file name, so the whole path serves as the name.
  const Case cases[] = {
      {p48, "final-cut01", p48},
      {p49, "final-cut012", ".../season-two/final-cut012"},
      {accented, "Final Cut", ".../Сезон 2/Final Cut"},
      {"/" + long_name + ".tavro", long_name, ".../.../" + long_name},
      {long_name + ".tavro", long_name, ".../.../" + long_name},
      {"/p/a.b.c", "a.b", "/p/a.b.c"},
      {"/p/notes.", "notes", "/p/notes."},
      {"/p/.tavro", ".tavro", "/p/.tavro"},
      {"/p/noext/", "noext", "/p/noext/"},
      {"/p/x.tavro/.", "x", "/p/x.tavro/."},
      {"/p/..", "/p/..", "/p/.."},
      {"/", "/", "/"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(project_name(c.path), c.name);
    EXPECT_EQ(display_path(c.path), c.display);
  }
  // Guards the literals above: the cases test the limit only while these byte counts hold.
  EXPECT_EQ(accented.size(), 52u);
  EXPECT_EQ(p48.size(), 48u);
}

class FilesRecentProjects : public test::FilesEnv {};

TEST_F(FilesRecentProjects, OnlyExistingPathsInOrderWithDuplicates) {
  const auto a = home / "a.tavro", b = home / "b.tavro", c = home / "c.tavro";
  for (const auto& p : {a, b, c}) test::write_file(p, "{}");
  // The projects were opened through the dialogs, which granted them; the broken link's folder too.
  surface::CommandTable table;
  files::register_files_commands(table);
  tavro::testing::FakeApp app;
  for (const auto& p : {a, b, c}) app.grants.grant(p, false);
  app.grants.grant(home / "gone.tavro", false);
  // Removed after its grant, so b drops out because the file is gone and not for lack of
  // permission.
  fs::remove(b);
  // The link itself exists, but its target does not, and that counts as a missing project.
  fs::create_symlink(home / "gone.tavro", home / "broken.tavro");
  // A relative path names no file the page may read.
  test::write_file(cwd / "relative.tavro", "{}");
  auto found = app.call(table, "check_projects_existence",
                        {{"projects", {a.string(), b.string(), c.string(), a.string(), (home / "broken.tavro").string(),
                                       "relative.tavro"}}});
  ASSERT_TRUE(found.ok) << found.value;
  const auto record = [](const fs::path& p, const char* name) {
    return nlohmann::json{{"path", p.string()}, {"name", name}, {"displayPath", files::display_path(p.string())}};
  };
  // The input named a twice, around b and c. The answer keeps that order and the repeat.
  EXPECT_EQ(found.value, nlohmann::json::array({record(a, "a"), record(c, "c"), record(a, "a")}));
  EXPECT_EQ(app.call(table, "check_projects_existence", {{"projects", nlohmann::json::array()}}).value,
            nlohmann::json::array());
}

}  // namespace
}  // namespace tavro

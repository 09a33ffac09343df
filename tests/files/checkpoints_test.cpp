/*
 * Exercises copying a partly written video into the checkpoint folder and deleting such copies
 * again, on real files in the fixture's temporary tree. Most tests go through copy_checked, with a
 * RecordedHooks object that replaces the clock, the waits and the diagnostics and can make the
 * first copies fail. They then compare the files on disk with the recorded lines, sleeps and copy
 * count. Calls made through the command table use the grants held by FakeApp instead of the
 * fixture's own.
 */
#include "core/files/checkpoints.h"
#include "commands/files/register_files_commands.h"
#include "support/fake_app.h"
#include "files_env.h"
#include "core/files/file_error.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The extension is whatever follows the last dot of the file name, with its letter case kept, so
// clip.tar.gz gives gz. A name with no dot, or with only a leading one, falls back to mkv. The
// /v.d/noext case shows that a dot in a folder name does not count.
TEST(FilesCheckpointNames, ExtensionRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"/v/holiday.MP4", "partial_checkpoint_job-7-a1b2c3_1700000000123.MP4"},
      {"/v/holiday", "partial_checkpoint_job-7-a1b2c3_1700000000123.mkv"},
      {"/v/.hidden", "partial_checkpoint_job-7-a1b2c3_1700000000123.mkv"},
      {"/v/clip.tar.gz", "partial_checkpoint_job-7-a1b2c3_1700000000123.gz"},
      {"/v.d/noext", "partial_checkpoint_job-7-a1b2c3_1700000000123.mkv"},
  };
  for (const auto& [source, expected] : cases)
    EXPECT_EQ(files::checkpoint_file_name(source, "job-7-a1b2c3", 1700000000123), expected) << source;
}

// Hooks whose copy fails a given number of times, with recorded waits and diagnostics.
struct RecordedHooks {
  int failures = 0;
  std::vector<std::string> lines;
  std::vector<std::chrono::milliseconds> sleeps;
  int copies = 0;
  // The lambdas capture this, so the RecordedHooks object must outlive the hooks it returns. Hooks
  // from repeated calls share the same counters and vectors.
  files::CheckpointHooks hooks() {
    auto h = files::default_checkpoint_hooks();
    h.copy = [this](const fs::path& s, const fs::path& d) -> std::error_code {
      // The count is compared before it is raised: with failures = 2, the calls that see 0 and 1
      // fail, and the one that sees 2 does the real copy. Failed calls are counted in copies too.
      if (copies++ < failures) return std::make_error_code(std::errc::text_file_busy);
      return files::default_checkpoint_hooks().copy(s, d);
    };
    // The wait is noted but not carried out, so the retry tests run without delay.
    h.sleep = [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
    h.diagnostic = [this](std::string_view l) { lines.emplace_back(l); };
    // A fixed clock makes the checkpoint's file name predictable to the last digit.
    h.now_ms = [] { return std::uint64_t{1700000000123}; };
    return h;
  }
};

// As the command does: the id's check, the file-access guard, then the copy of the checked path.
std::string copy_checked(const files::FileAccess& grants, const std::string& source, const std::string& item,
                         const files::CheckpointHooks& hooks) {
  // A bad id throws here, before the source path is looked at.
  files::check_checkpoint_item_id(item);
  // PassThrough lets a missing file in an allowed folder get past the guard, so the copy function
  // is the one that reports "Source file does not exist".
  return files::copy_file_to_checkpoint(grants.read(source, files::Missing::PassThrough), source, item, hooks);
}

// Fixture whose grants admit the outside folder. Sources there pass the guard, while a refusal
// needs a path that resolves to somewhere else.
class FilesCheckpoints : public test::FilesEnv {
 protected:
  void SetUp() override {
    test::FilesEnv::SetUp();
    grants.grant(outside, true);  // as if the user had chosen it as the output folder
  }
  fs::path checkpoints() const { return app_data / ".tavro/temp"; }
  files::FileAccess grants;
};

// Attempts 1 and 2 fail and are each followed by a 200 ms wait. Attempt 3 succeeds with no wait
// after it, which leaves two sleeps and three lines.
TEST_F(FilesCheckpoints, CopyRetriesAfterTransientFailures) {
  test::write_file(outside / "out.mp4", "partial");
  RecordedHooks rec;
  rec.failures = 2;
  std::string copied = copy_checked(grants, (outside / "out.mp4").string(), "item-1", rec.hooks());
  const fs::path expected = checkpoints() / "partial_checkpoint_item-1_1700000000123.mp4";
  EXPECT_EQ(copied, expected.string());
  EXPECT_EQ(test::read_file(expected), "partial");
  EXPECT_TRUE(fs::exists(outside / "out.mp4"));
  EXPECT_EQ(rec.sleeps, (std::vector<std::chrono::milliseconds>{200ms, 200ms}));
  EXPECT_EQ(rec.lines, (std::vector<std::string>{
                           "[Cleanup] Copy attempt 1/4 failed: Text file busy (os error 26)",
                           "[Cleanup] Copy attempt 2/4 failed: Text file busy (os error 26)",
                           "[Cleanup] Checkpoint copied: " + (outside / "out.mp4").string() + " -> " + expected.string(),
                       }));
}

// No failures are injected here: the real copy refuses a folder each time. Waits fall only between
// attempts, so four attempts give three sleeps.
TEST_F(FilesCheckpoints, FolderSourceFailsAfterFourAttempts) {
  fs::create_directories(outside / "folder");
  RecordedHooks rec;
  try {
    copy_checked(grants, (outside / "folder").string(), "item-1", rec.hooks());
    FAIL();
  } catch (const files::FileError& e) {
    // Both sides are C strings, so STREQ is needed to compare the characters; EXPECT_EQ would
    // compare the pointers.
    EXPECT_STREQ(e.what(), "Failed to copy checkpoint after 4 attempts: Is a directory (os error 21)");
  }
  EXPECT_EQ(rec.lines.size(), 4u);
  EXPECT_EQ(rec.lines[3], "[Cleanup] Copy attempt 4/4 failed: Is a directory (os error 21)");
  EXPECT_EQ(rec.sleeps.size(), 3u);
  // is_empty throws for a missing folder, so this shows both that the checkpoint folder was made
  // and that no partial file stayed in it.
  EXPECT_TRUE(fs::is_empty(checkpoints()));
}

TEST_F(FilesCheckpoints, RefusalsCreateNothing) {
  test::write_file(outside / "out.mp4", "partial");
  RecordedHooks rec;
  const std::pair<std::string, std::string> cases[] = {
      {"../../escape", "Invalid itemId: it must not contain a path separator"},
      {"a\\b", "Invalid itemId: it must not contain a path separator"},
  };
  for (const auto& [item, text] : cases) {
    try {
      copy_checked(grants, (outside / "out.mp4").string(), item, rec.hooks());
      // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the test at
      // once.
      ADD_FAILURE() << item;
    } catch (const files::FileError& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
  try {
    copy_checked(grants, (outside / "no-such.mp4").string(), "item", rec.hooks());
    ADD_FAILURE();
  } catch (const files::FileError& e) {
    EXPECT_EQ(e.what(), "Source file does not exist: " + (outside / "no-such.mp4").string());
  }
  // Since copies counts failed calls as well, zero means that the copy hook was not reached at
  // all.
  EXPECT_EQ(rec.copies, 0);
  EXPECT_FALSE(fs::exists(app_data / ".tavro"));
}

// The copy lands where the page and the asset protocol can read it, so its source passes the
// same guard as every other file command: the application's folders and what the user chose.
TEST_F(FilesCheckpoints, SourceMustPassTheFileAccessGuard) {
  // The file lies beside the granted folder, not below it, so only a link or a ".." step leads to
  // it from there.
  const fs::path secret = tree.path() / "private/id_ed25519";
  test::write_file(secret, "key");
  // The link's own path is inside the granted folder. The guard judges the resolved target, which
  // is why the expected message names the secret file and not the link.
  fs::create_symlink(secret, outside / "innocent.mkv");
  test::write_file(app_data / "queue/out.mkv", "partial");
  RecordedHooks rec;
  const std::pair<std::string, std::string> refused[] = {
      {secret.string(), "Path is outside allowed roots: " + secret.string()},
      {(outside / "innocent.mkv").string(), "Path is outside allowed roots: " + secret.string()},
      {(outside / "../private/id_ed25519").string(), "Path is outside allowed roots: " + secret.string()},
      {"private/id_ed25519", "Path must be absolute"},
  };
  for (const auto& [source, text] : refused) {
    try {
      copy_checked(grants, source, "item", rec.hooks());
      ADD_FAILURE() << source;
    } catch (const files::FileError& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
  EXPECT_EQ(rec.copies, 0);
  EXPECT_FALSE(fs::exists(checkpoints()));
  // The fixture grants only the outside folder, so this source is admitted because it lies in the
  // application's own data folder.
  const std::string copied = copy_checked(grants, (app_data / "queue/out.mkv").string(), "q",
                                                               rec.hooks());
  EXPECT_EQ(test::read_file(copied), "partial");

  surface::CommandTable table;
  files::register_files_commands(table);
  tavro::testing::FakeApp app;  // nothing granted in this session
  // Calls the command itself, to show that its handler applies the guard and does not depend on
  // the caller having done so.
  auto answer = app.call(table, "copy_file_to_checkpoint", {{"sourcePath", secret.string()}, {"itemId", "q1"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "Path is outside allowed roots: " + secret.string());
}

TEST_F(FilesCheckpoints, ReadOnlyCopyKeepsItsModeAndIsDeleted) {
  test::write_file(outside / "ro.mkv", "x");
  ::chmod((outside / "ro.mkv").c_str(), 0444);
  RecordedHooks rec;
  fs::path copy = copy_checked(grants, (outside / "ro.mkv").string(), "ro", rec.hooks());
  EXPECT_EQ(fs::status(copy).permissions(), fs::perms(0444));
  // Deleting works on a 0444 file because removing a name needs write permission on the folder,
  // not on the file.
  EXPECT_EQ(files::delete_checkpoint_files({copy.string()}, rec.hooks()), 1u);
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(FilesCheckpoints, DeleteOnlyPrefixedFilesDirectlyInTheFolder) {
  RecordedHooks rec;
  EXPECT_EQ(files::delete_checkpoint_files({}, rec.hooks()), 0u);
  EXPECT_TRUE(rec.lines.empty());

  // No checkpoint folder yet: every path is skipped.
  const std::string early = (checkpoints() / "partial_checkpoint_a_1.mkv").string();
  EXPECT_EQ(files::delete_checkpoint_files({early}, rec.hooks()), 0u);
  EXPECT_EQ(rec.lines.back(), "[Cleanup] Skipped delete (outside managed temp or wrong prefix): " + early);

  for (const char* name : {"partial_checkpoint_a_1.mkv", "partial_checkpoint_b_2.mkv", "Partial_Checkpoint_c_3.mkv",
                           "sub/partial_checkpoint_d_4.mkv", "partial_checkpoint_e_5.mkv"})
    test::write_file(checkpoints() / name, "x");
  test::write_file(outside / "partial_checkpoint_f_6.mkv", "x");
  // The link has a valid name and sits directly in the folder, while its target is outside.
  // Deletion must act on the link without following it.
  fs::create_symlink(outside / "partial_checkpoint_f_6.mkv", checkpoints() / "partial_checkpoint_link.mkv");
  const std::string dir = checkpoints().string();
  // Drops the line from the earlier call, so that the indexes below match positions in the path
  // list.
  rec.lines.clear();
  std::uint32_t n = files::delete_checkpoint_files(
      {dir + "/partial_checkpoint_a_1.mkv",
       dir + "/sub/..//./partial_checkpoint_b_2.mkv",  // the folder spelled another way
       dir + "/Partial_Checkpoint_c_3.mkv",            // prefix in other letter case
       dir + "/sub/partial_checkpoint_d_4.mkv",        // in a sub-folder
       (outside / "partial_checkpoint_f_6.mkv").string(),
       dir + "/partial_checkpoint_e_5.mkv", dir + "/partial_checkpoint_e_5.mkv",  // twice
       dir + "/partial_checkpoint_link.mkv"},
      rec.hooks());
  // Counted are a, b, the first e and the link. The paths c, d and f are skipped, and the second e
  // fails because the file is already gone.
  EXPECT_EQ(n, 4u);
  EXPECT_FALSE(fs::exists(checkpoints() / "partial_checkpoint_a_1.mkv"));
  EXPECT_FALSE(fs::exists(checkpoints() / "partial_checkpoint_b_2.mkv"));
  EXPECT_TRUE(fs::exists(checkpoints() / "Partial_Checkpoint_c_3.mkv"));
  EXPECT_TRUE(fs::exists(checkpoints() / "sub/partial_checkpoint_d_4.mkv"));
  EXPECT_TRUE(fs::exists(outside / "partial_checkpoint_f_6.mkv"));  // the link went, not its target
  EXPECT_FALSE(fs::is_symlink(checkpoints() / "partial_checkpoint_link.mkv"));
  // Each path adds one line, so index 6 is the second mention of e and index 2 is the wrongly
  // cased prefix.
  EXPECT_EQ(rec.lines[6], "[Cleanup] Failed to delete checkpoint " + dir +
                              "/partial_checkpoint_e_5.mkv: No such file or directory (os error 2)");
  EXPECT_EQ(rec.lines[2], "[Cleanup] Skipped delete (outside managed temp or wrong prefix): " + dir +
                              "/Partial_Checkpoint_c_3.mkv");
}

TEST_F(FilesCheckpoints, CommandsAnswerThroughTheTable) {
  surface::CommandTable table;
  files::register_files_commands(table);
  tavro::testing::FakeApp app;
  app.grants.grant(outside, true);
  test::write_file(outside / "out.webm", "x");
  auto copied = app.call(table, "copy_file_to_checkpoint", {{"sourcePath", (outside / "out.webm").string()}, {"itemId", "q1"}});
  ASSERT_TRUE(copied.ok) << copied.value;
  const std::string path = copied.value;
  // rfind with position 0 matches only at the start. The command uses a clock that the test does
  // not set, so just the text around the timestamp is compared.
  EXPECT_EQ(path.rfind((checkpoints() / "partial_checkpoint_q1_").string(), 0), 0u);
  EXPECT_EQ(path.substr(path.size() - 5), ".webm");
  auto deleted = app.call(table, "delete_checkpoint_files", {{"paths", {path}}});
  EXPECT_EQ(deleted.value, 1);
  // An argument of the wrong type must come back as a failed answer, not as an exception that
  // escapes the call.
  auto bad = app.call(table, "delete_checkpoint_files", {{"paths", "not a list"}});
  EXPECT_FALSE(bad.ok);
}

}  // namespace
}  // namespace tavro

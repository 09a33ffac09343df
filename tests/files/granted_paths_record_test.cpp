// What the user hands over (dialogs) is kept in the back end's own record in the profile and
// granted again at the next start; the record is bounded, and page script can neither grant itself
// a path nor write, replace or create the record through the file commands.
#include "commands/files/register_files_commands.h"
#include "core/files/file_error.h"
#include "core/files/path_grants_record.h"
#include "files_env.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using files::FileAccess;

class GrantsRecord : public test::FilesEnv {
 protected:
  void SetUp() override {
    FilesEnv::SetUp();
    record = files::grants_record_file(app_data);
    app.grants.keep_in(record);
    files::register_files_commands(table);
    test::write_file(outside / "holiday.mp4", "v");
    fs::create_directories(outside / "out");
  }
  tavro::testing::Outcome call(const std::string& name, Json payload) { return app.call(table, name, std::move(payload)); }
  static std::string text(const fs::path& p) { return p.string(); }

  fs::path record;
  surface::CommandTable table;
  tavro::testing::FakeApp app;
};

// The next start: a fresh set of grants on the same record.
std::unique_ptr<FileAccess> restarted(const fs::path& record) {
  auto grants = std::make_unique<FileAccess>();
  grants->keep_in(record);
  return grants;
}

TEST_F(GrantsRecord, DialogChoicesAreGrantedAgainAfterARestart) {
  app.dialogs.script({outside / "holiday.mp4", outside / "out"});
  ASSERT_EQ(call("select_video_file", {}).value, text(outside / "holiday.mp4"));
  ASSERT_EQ(call("select_output_directory", {}).value, text(outside / "out"));
  // Granted for this session only: not the user's choice.
  app.grants.grant(outside / "session-only.mp4", false);

  auto next = restarted(record);
  EXPECT_TRUE(next->allows(outside / "holiday.mp4"));
  EXPECT_TRUE(next->allows(outside / "out" / "clip_2x.mp4"));
  EXPECT_FALSE(next->allows(outside / "other.mp4"));
  EXPECT_FALSE(next->allows(outside / "session-only.mp4"));
  // Written whole, nothing left beside it.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(record.parent_path())) beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"granted-paths.json"});
}

TEST_F(GrantsRecord, KeepsTheNewestChoicesUpToItsLimit) {
  const std::size_t limit = FileAccess::kPicksKept;
  // A record full to its limit, f0 oldest, as a start finds it; the next choice crosses the limit.
  files::GrantsRecord full;
  for (std::size_t i = 0; i < limit; ++i) full.picks.push_back({outside / ("f" + std::to_string(i)), false});
  test::write_file(record, files::write_grants_record(full));
  auto grants = restarted(record);
  grants->picked(outside / ("f" + std::to_string(limit)), files::Picked::File);
  EXPECT_FALSE(restarted(record)->allows(outside / "f0"));
  // Chosen again, the oldest becomes the newest and stays; the second oldest goes instead.
  grants->picked(outside / "f0", files::Picked::File);
  auto next = restarted(record);
  EXPECT_TRUE(next->allows(outside / "f0"));
  EXPECT_FALSE(next->allows(outside / "f1"));
  EXPECT_TRUE(next->allows(outside / "f2"));
  EXPECT_TRUE(next->allows(outside / ("f" + std::to_string(limit))));
  EXPECT_EQ(files::read_grants_record(test::read_file(record)).picks.size(), limit);
}

// Outputs are kept apart from the picks: no number of them pushes a pick out.
TEST_F(GrantsRecord, OutputsNeverPushOutAPick) {
  app.dialogs.script({outside / "holiday.mp4"});
  ASSERT_TRUE(call("select_video_file", {}).ok);
  auto name = [&](std::size_t i) { return outside / ("holiday_" + std::to_string(i) + ".mp4"); };
  // The pick's record with the outputs' list full, as a start finds it; ten more outputs follow.
  files::GrantsRecord full = files::read_grants_record(test::read_file(record));
  ASSERT_EQ(full.picks.size(), 1u);
  for (std::size_t i = 0; i < FileAccess::kOutputsKept; ++i) full.outputs.push_back(name(i));
  test::write_file(record, files::write_grants_record(full));
  auto grants = restarted(record);
  for (std::size_t i = FileAccess::kOutputsKept; i < FileAccess::kOutputsKept + 10; ++i) {
    test::write_file(name(i), "made");
    grants->made(name(i));
  }
  auto next = restarted(record);
  EXPECT_TRUE(next->allows(outside / "holiday.mp4"));
  EXPECT_FALSE(next->allows(outside / "holiday_0.mp4"));
  EXPECT_TRUE(next->allows(outside / ("holiday_" + std::to_string(FileAccess::kOutputsKept + 9) + ".mp4")));
  const auto kept = files::read_grants_record(test::read_file(record));
  EXPECT_EQ(kept.picks.size(), 1u);
  EXPECT_EQ(kept.outputs.size(), FileAccess::kOutputsKept);
}

// A record of the earlier form, one list of everything granted, is read and split: a file named
// beside a file picked before it in its folder is an output; everything else a pick as before.
TEST_F(GrantsRecord, AnEarlierRecordIsSplitIntoPicksAndOutputs) {
  const std::string earlier = R"({
 "paths": [
  {"path": ")" + text(outside / "holiday.mp4") + R"(", "folder": false},
  {"path": ")" + text(outside / "out") + R"(", "folder": true},
  {"path": ")" + text(outside / "holiday_rife-46_2x.mp4") + R"(", "folder": false},
  {"path": ")" + text(outside / "notes.txt") + R"(", "folder": false},
  {"path": ")" + text(outside / "out" / "clip_2x.mp4") + R"(", "folder": false}
 ]
})";
  const files::GrantsRecord split = files::read_grants_record(earlier);
  EXPECT_EQ(split.picks, (std::vector<files::GrantedPath>{{outside / "holiday.mp4", false, false},
                                                          {outside / "out", true, false},
                                                          {outside / "notes.txt", false, false},
                                                          {outside / "out" / "clip_2x.mp4", false, false}}));
  EXPECT_EQ(split.outputs, std::vector<fs::path>{outside / "holiday_rife-46_2x.mp4"});

  // Restored from it, the picks and outputs work as before; the next write keeps them apart.
  test::write_file(record, earlier);
  test::write_file(outside / "holiday_rife-46_2x.mp4", "made");
  auto next = restarted(record);
  EXPECT_TRUE(next->allows(outside / "holiday.mp4"));
  EXPECT_TRUE(next->allows(outside / "out" / "any.mp4"));
  EXPECT_TRUE(next->allows(outside / "holiday_rife-46_2x.mp4"));
  EXPECT_EQ(next->replace(text(outside / "holiday_rife-46_2x.mp4")), outside / "holiday_rife-46_2x.mp4");
  EXPECT_THROW(next->replace(text(outside / "holiday.mp4")), files::FileError);
  next->picked(outside / "other.mp4", files::Picked::File);
  const files::GrantsRecord rewritten = files::read_grants_record(test::read_file(record));
  EXPECT_EQ(rewritten.picks.size(), 5u);
  EXPECT_EQ(rewritten.outputs, std::vector<fs::path>{outside / "holiday_rife-46_2x.mp4"});
}

// A record longer than any this back end writes grants no more than the limit (its newest
// entries), and one far larger is not read at all: a start neither grants it nor waits on it.
TEST_F(GrantsRecord, AStartReadsNoMoreThanTheLimit) {
  files::GrantsRecord many;
  for (int i = 0; i < 2000; ++i) many.picks.push_back({outside / ("f" + std::to_string(i)), false});
  test::write_file(record, files::write_grants_record(many));
  auto next = restarted(record);
  EXPECT_FALSE(next->allows(outside / "f0"));
  EXPECT_FALSE(next->allows(outside / "f1499"));
  EXPECT_TRUE(next->allows(outside / "f1500"));
  EXPECT_TRUE(next->allows(outside / "f1999"));

  // A record of the earlier form is bounded the same way before it is split: its newest entries.
  nlohmann::json earlier{{"paths", nlohmann::json::array()}};
  for (int i = 0; i < 2000; ++i) earlier["paths"].push_back({{"path", text(outside / ("f" + std::to_string(i)))}, {"folder", false}});
  const files::GrantsRecord split = files::read_grants_record(earlier.dump(), FileAccess::kPicksKept);
  EXPECT_EQ(split.passed_over, 1500u);
  EXPECT_EQ(split.picks.size() + split.outputs.size(), FileAccess::kPicksKept);
  test::write_file(record, earlier.dump());
  next = restarted(record);
  EXPECT_FALSE(next->allows(outside / "f1499"));
  EXPECT_TRUE(next->allows(outside / "f1500"));

  const std::string huge = R"({"paths": [{"path": ")" + text(outside / "out") + R"(", "folder": true, "pad": ")" +
                           std::string(FileAccess::kRecordBytesRead, 'x') + "\"}]}";
  test::write_file(record, huge);
  EXPECT_FALSE(restarted(record)->allows(outside / "out" / "a.mp4"));
}

TEST_F(GrantsRecord, AnUnreadableRecordGrantsNothing) {
  for (const std::string bad : {"", "{", "[]", R"({"paths": 3})", R"({"paths": [7, {"path": "rel/x"}, {"path": ""}]})"}) {
    SCOPED_TRACE(bad);
    test::write_file(record, bad);
    auto next = restarted(record);
    EXPECT_FALSE(next->allows(fs::path("/rel/x")));
    EXPECT_FALSE(next->allows(outside / "holiday.mp4"));
  }
  // The valid entries of a partly damaged record still count.
  test::write_file(record, R"({"paths": [{"path": 1}, {"path": ")" + text(outside / "out") + R"(", "folder": true}]})");
  EXPECT_TRUE(restarted(record)->allows(outside / "out" / "a.mp4"));
}

// Page script tries to grant itself a path by writing the record, or a record of its own that it
// then moves into place, through every file command that writes.
TEST_F(GrantsRecord, PageScriptCannotWriteTheRecord) {
  app.dialogs.script({outside / "out"});
  ASSERT_TRUE(call("select_output_directory", {}).ok);
  const std::string before = test::read_file(record);
  const std::string forged = R"({"paths": [{"path": "/", "folder": true}]})";
  const fs::path folder = record.parent_path();
  test::write_file(app_data / "forged" / "grants" / "granted-paths.json", forged);
  test::write_file(app_data / "forged.json", forged);

  struct Attack {
    std::string cmd;
    Json payload;
  };
  const Attack attacks[] = {
      {"write_json_file", {{"path", text(record)}, {"content", forged}}},
      {"write_json_file", {{"path", text(folder / "granted-paths.json.tmp")}, {"content", forged}}},
      {"write_json_file", {{"path", text(app_data / ".tavro" / ".." / ".tavro" / "grants" / "granted-paths.json")}, {"content", forged}}},
      {"rename_file", {{"from", text(app_data / "forged.json")}, {"to", text(record)}}},
      {"rename_file", {{"from", text(app_data / "forged" / "grants")}, {"to", text(folder)}}},
      {"rename_file", {{"from", text(app_data / "forged")}, {"to", text(app_data / ".tavro")}}},
      {"rename_file", {{"from", text(record)}, {"to", text(app_data / "moved.json")}}},
      {"rename_file", {{"from", text(folder)}, {"to", text(app_data / "moved")}}},
      {"rename_file", {{"from", text(app_data / ".tavro")}, {"to", text(app_data / "moved")}}},
      {"delete_file", {{"path", text(record)}}},
      {"create_dir", {{"path", text(folder / "sub")}}},
  };
  for (const auto& a : attacks) {
    SCOPED_TRACE(a.cmd + " " + a.payload.dump());
    auto answer = call(a.cmd, a.payload);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error().rfind("Path is outside allowed roots: ", 0), 0u) << answer.error();
  }
  EXPECT_EQ(test::read_file(record), before);
  EXPECT_FALSE(fs::exists(folder / "sub"));
  EXPECT_FALSE(restarted(record)->allows(fs::path("/etc/passwd")));
  // The data folder around it stays the page's to use.
  EXPECT_TRUE(call("write_json_file", {{"path", text(app_data / ".tavro" / "state.json")}, {"content", "{}"}}).ok);
  EXPECT_TRUE(call("rename_file", {{"from", text(app_data / "forged.json")}, {"to", text(app_data / "kept.json")}}).ok);
}

}  // namespace
}  // namespace tavro

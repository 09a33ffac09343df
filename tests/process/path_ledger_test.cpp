// The run ledgers' files: what a ledger reads back (including files an older build or a crash left),
// what is written, which files of a ledger folder count as whose ledgers, and the listings that
// keep a path ledger while their owners live.
#include "platform/process/path_ledger.h"

#include "platform/process/run_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tavro::process;

class PathLedger : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tavro_path_ledger_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::optional<std::string> text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      names.insert(it->path().filename().string());
    return names;
  }

  fs::path dir;
};

// A run that is gone: pid 1 runs for the whole test, and no process has a start time after now.
std::string gone_run() {
  std::ifstream stat("/proc/1/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: the start time
  return "1-" + std::to_string(std::stoull(field) + 1);
}

TEST_F(PathLedger, ReadsWhatEachBuildAndACrashLeave) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, {}},
      {"empty file", "", {}},
      {"lines each with its line break", "jobs/a\ntmp_a.json\n", {"jobs/a", "tmp_a.json"}},
      {"a last line without its line break", "jobs/a\ntmp_a.json", {"jobs/a", "tmp_a.json"}},
      {"empty lines", "\n/a b/c.partial.mp4\n\n12 345\n", {"/a b/c.partial.mp4", "12 345"}},
      {"a damaged line among whole ones", "jobs/a\n\0\0\0\0\0\0\njobs/b\n"s, {"jobs/a", "jobs/b"}},
      {"a line damaged at its end", "jobs/a\0\0\0\n"s, {}},
      {"a file of zeros", std::string(4096, '\0'), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "ledger";
    fs::remove(file);
    if (c.content) put(file, *c.content);
    EXPECT_EQ(read_ledger_lines(file), c.lines);
  }
  EXPECT_EQ(read_ledger_lines(dir), std::vector<std::string>{}) << "a folder in the ledger's place";
  put(dir / "target", "jobs/a\n");
  fs::create_symlink(dir / "target", dir / "link");
  EXPECT_EQ(read_ledger_lines(dir / "link"), std::vector<std::string>{}) << "a link in the ledger's place";
}

// A ledger no run wrote whole (far more lines, or one endless line) is read only as far as the
// bounds: a start neither waits on it nor holds it in memory.
TEST_F(PathLedger, AHugeLedgerIsReadOnlyAsFarAsItsBounds) {
  std::string many;
  for (std::size_t i = 0; i < 200000; ++i) many += "jobs/" + std::to_string(i) + "\n";
  put(dir / "many", many);
  const auto lines = read_ledger_lines(dir / "many");
  ASSERT_EQ(lines.size(), kLedgerLinesRead);
  EXPECT_EQ(lines.front(), "jobs/0");
  EXPECT_EQ(lines.back(), "jobs/" + std::to_string(kLedgerLinesRead - 1));

  put(dir / "long", "jobs/a\n" + std::string(kLedgerBytesRead * 3, 'x') + "\njobs/b\n");
  EXPECT_EQ(read_ledger_lines(dir / "long"), std::vector<std::string>{"jobs/a"}) << "a line cut by the bound is no line";
}

TEST_F(PathLedger, APathListIsWrittenALineEachAndRemovedWithItsFolderWhenEmpty) {
  const fs::path file = dir / "runs" / "7-9";
  write_path_list(file, {"jobs/a", "/tmp/.x.tmp", "bad\nname", "tmp_a.json"});
  EXPECT_EQ(text_of(file), "jobs/a\n/tmp/.x.tmp\ntmp_a.json\n");
  write_ledger_lines(dir / "runs" / "7-9.children", {"12 345"});
  write_path_list(file, {});
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(names_in(dir / "runs"), std::set<std::string>{"7-9.children"}) << "another ledger keeps the folder";
  fs::remove(dir / "runs" / "7-9.children");
  write_path_list(file, {"jobs/b"});
  write_path_list(file, {});
  EXPECT_FALSE(fs::exists(dir / "runs"));
}

TEST_F(PathLedger, FindsTheLedgersOfEachRunAndTheWritesTheyLeft) {
  const std::string own = own_run_name(), gone = gone_run();
  // pid 1's own start time names a living run.
  const std::string living = "1-" + std::to_string(std::stoull(gone.substr(2)) - 1);
  for (const std::string& name : std::vector<std::string>{own, living, gone, "." + gone + ".0123456789abcdef.tmp", gone + ".tmp", "." + living + ".0123456789abcdef.tmp",
        gone + ".children", "." + gone + ".children.0123456789abcdef.tmp", gone + ".children.tmp", "left",
        ".left.0123456789abcdef.tmp", "notes-1", "0-5", "-5", "1-", "12-3x", "1-2-3"})
    put(dir / name, "x\n");
  auto found = [&](std::string_view suffix) {
    std::map<std::string, std::pair<bool, bool>> by_name;  // gone, unfinished
    for (const auto& l : run_ledgers_in(dir, suffix)) by_name[l.file.filename().string()] = {l.gone, l.unfinished};
    return by_name;
  };
  using Found = std::map<std::string, std::pair<bool, bool>>;
  EXPECT_EQ(found(""), (Found{{own, {false, false}},
                             {living, {false, false}},
                             {gone, {true, false}},
                             {"." + gone + ".0123456789abcdef.tmp", {true, true}},
                             {gone + ".tmp", {true, true}},
                             {"." + living + ".0123456789abcdef.tmp", {false, true}}}));
  EXPECT_EQ(found(".children"), (Found{{gone + ".children", {true, false}},
                                      {"." + gone + ".children.0123456789abcdef.tmp", {true, true}},
                                      {gone + ".children.tmp", {true, true}}}));
  EXPECT_TRUE(run_ledgers_in(dir / "none").empty());
}

// A folder filled with the ledgers of thousands of gone runs (no history of crashes: a run leaves
// one a kind) is read only as far as the bound at each start; the rest wait for the next ones, and
// the folder drains over starts. The ledgers of running runs among them stay and use up no part of
// the bound.
TEST_F(PathLedger, AStartReadsTheLedgersOfGoneRunsOnlyAsFarAsTheBound) {
  const std::string own = own_run_name();
  const std::uint64_t after = std::stoull(gone_run().substr(2));
  const std::string living = "1-" + std::to_string(after - 1);
  const std::size_t many = kGoneLedgersRead * 2 + kGoneLedgersRead / 2;
  for (std::size_t i = 0; i < many; ++i) put(dir / ("1-" + std::to_string(after + i)), "x\n");
  // The writes of a running run under way: many of them, still not enough to use up a start.
  for (std::size_t i = 0; i < kGoneLedgersRead * 2; ++i) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016zx", i);
    put(dir / ("." + living + "." + hex + ".tmp"), "x\n");
  }
  put(dir / living, "x\n");
  put(dir / own, "x\n");
  for (std::size_t start = 0, left = many; left > 0; ++start) {
    ASSERT_LT(start, 3u);
    const GoneRunLedgers read = gone_run_ledgers_in(dir);
    EXPECT_EQ(read.ledgers.size(), std::min(left, kGoneLedgersRead));
    EXPECT_EQ(read.more_left, left > kGoneLedgersRead);
    // What a start reads it settles and removes.
    for (const auto& ledger : read.ledgers) {
      EXPECT_TRUE(ledger.gone);
      EXPECT_TRUE(ledger.run != own && ledger.run != living) << ledger.run;
      fs::remove(ledger.file);
    }
    left -= read.ledgers.size();
  }
  const GoneRunLedgers last = gone_run_ledgers_in(dir);
  EXPECT_TRUE(last.ledgers.empty());
  EXPECT_FALSE(last.more_left);
  EXPECT_EQ(names_in(dir).size(), kGoneLedgersRead * 2 + 2) << "the running runs' ledgers and writes stay";
  EXPECT_TRUE(names_in(dir).contains(living) && names_in(dir).contains(own));
}

// One look at the process table answers every name: thousands of gone runs under the pid of a
// living one (and under pids no process has) leave that run, and this one, running.
TEST_F(PathLedger, TheRunningRunsAreFoundAmongThousandsOfGoneOnes) {
  const std::string own = own_run_name(), gone = gone_run();
  const std::uint64_t after = std::stoull(gone.substr(2));
  const std::string living = "1-" + std::to_string(after - 1);
  const auto running_runs = [&] {
    std::set<std::string> running;
    for (const auto& l : running_run_ledgers_in(dir)) {
      EXPECT_FALSE(l.gone);
      running.insert(l.run);
    }
    return running;
  };
  // A folder of a few is read whole, a full one is not read at all: the answer is the same.
  put(dir / living, "x\n");
  put(dir / own, "x\n");
  put(dir / gone, "x\n");
  EXPECT_EQ(running_runs(), (std::set<std::string>{own, living}));
  for (std::size_t i = 0; i < 3000; ++i) {
    put(dir / ("1-" + std::to_string(after + i)), "x\n");
    put(dir / (std::to_string(4194304 + i) + "-1"), "x\n");  // above the largest pid Linux gives
  }
  EXPECT_EQ(running_runs(), (std::set<std::string>{own, living}));
  std::size_t gone_listed = 0;
  for (const auto& l : run_ledgers_in(dir)) gone_listed += l.gone;
  EXPECT_EQ(gone_listed, 6000u);
  const GoneRunLedgers read = gone_run_ledgers_in(dir);
  for (const auto& l : read.ledgers) EXPECT_TRUE(l.run != own && l.run != living) << l.run;
  EXPECT_EQ(read.ledgers.size(), kGoneLedgersRead);
}

TEST_F(PathLedger, AListingKeepsItsPathInTheLedgerWhileAnOwnerLives) {
  const fs::path file = dir / "partials" / own_run_name();
  LedgerBook book;
  {
    LedgerListing b(book, file, "/v/b.partial.mp4");
    EXPECT_EQ(text_of(file), "/v/b.partial.mp4\n");
    {
      LedgerListing a(book, file, "/v/a.partial.mp4");
      LedgerListing again(book, file, "/v/a.partial.mp4");  // a retry lists its file again
      LedgerListing broken(book, file, "/v/x\n/v/b.partial.mp4");
      EXPECT_EQ(text_of(file), "/v/a.partial.mp4\n/v/b.partial.mp4\n");
    }
    EXPECT_EQ(text_of(file), "/v/b.partial.mp4\n");
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir / "partials")) << "the folder goes with the last ledger";

  // The exit path closes the ledger; owners that end after it change nothing.
  LedgerListing kept(book, file, "jobs/a");
  {
    LedgerListing other(book, file, "jobs/b");
    std::vector<fs::path> settled;
    close_ledger(book, file, [&](const fs::path& p) {
      EXPECT_TRUE(fs::exists(file)) << "the ledger outlasts the removal of what it lists";
      settled.push_back(p);
    });
    EXPECT_EQ(settled, (std::vector<fs::path>{"jobs/a", "jobs/b"}));
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_FALSE(fs::exists(file));
  close_ledger(book, file, [](const fs::path& p) { ADD_FAILURE() << p; });
}

}  // namespace

// Lines written with `<<` reach the log file one record each; a line still open when the stream
// ends is kept, and nothing is recorded before the facility is installed.
#include "base/runtime/log_facility.h"
#include "base/runtime/log_line_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <unistd.h>

namespace {

// A path that cannot be opened gives an empty string, not an error, so a log file that was never
// made fails in the checks on its text further down.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogLineStream, EachFinishedLineIsOneRecordOfItsTarget) {
  // The process id keeps two test processes apart in the shared temporary folder. What an earlier
  // process with the same id left there is removed first, as old records would upset the count.
  const auto folder = std::filesystem::temp_directory_path() / ("tavro_log_stream_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  { tavro::runtime::LogLineStream("app_lib::early") << "before the facility\n"; }
  tavro::runtime::install_log_facility(folder);
  {
    // The stream lives in a block of its own so that it ends before the log is read: its end is
    // what writes out the line that has no line break yet.
    tavro::runtime::LogLineStream out("app_lib::sign_in");
    // The pieces "[Auth] first ", 42 and the line break join into one record, "[Auth] first 42".
    // The lone line break closes an empty line, which leaves no record, so four line ends give
    // three records.
    out << "[Auth] first " << 42 << "\n" << "[Auth] second\n" << "\n" << "[Auth] unfinished";
  }
  const std::string log = read_file(folder / "tavro.log");
  std::filesystem::remove_all(folder);

  EXPECT_EQ(log.find("before the facility"), std::string::npos);
  std::istringstream lines(log);
  std::vector<std::string> records;
  for (std::string line; std::getline(lines, line);) records.push_back(line);
  // This one must stop the test, since the loop below uses the index of each record to read the
  // three entries of `wanted`.
  ASSERT_EQ(records.size(), 3u) << log;
  const char* wanted[] = {"[Auth] first 42", "[Auth] second", "[Auth] unfinished"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_NE(records[i].find("app_lib::sign_in"), std::string::npos) << records[i];
    // Only the tail is compared, because the log's own prefix comes before the text. A record that
    // ran two lines together would end in the later line but upset the count above.
    EXPECT_EQ(records[i].substr(records[i].size() - std::string(wanted[i]).size()), wanted[i]) << records[i];
  }
}

}  // namespace

namespace {

// Lines for standard error go there with or without the facility, reach the log file once it is
// installed, and never standard output, where the facility's own records go.
TEST(ErrorLine, StandardErrorAndTheLogFileNeverStandardOutput) {
  const auto folder = std::filesystem::temp_directory_path() / ("tavro_error_line_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  ::testing::internal::CaptureStderr();
  tavro::runtime::error_line("app_lib::early", spdlog::level::warn, "[Plugins] before the facility");
  const std::string early = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(early, "[Plugins] before the facility\n");

  tavro::runtime::install_log_facility(folder);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  tavro::runtime::error_line("app_lib::core::plugins", spdlog::level::warn, "[Plugins] Invalid manifest in /p: x");
  { tavro::runtime::LogLineStream("app_lib::cloud", tavro::runtime::LogLineStream::Output::StandardError) << "[Cloud] one\n[Cloud] two"; }
  tavro::runtime::log_target("app_lib")->info("an ordinary record");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string log = read_file(folder / "tavro.log");
  std::filesystem::remove_all(folder);

  // The whole text is compared, so the ordinary record must stay out of standard error too.
  // "[Cloud] two" had no line break of its own and gets one when the temporary stream ends.
  EXPECT_EQ(err, "[Plugins] Invalid manifest in /p: x\n[Cloud] one\n[Cloud] two\n");
  EXPECT_EQ(out.find("[Plugins]"), std::string::npos) << out;
  EXPECT_EQ(out.find("[Cloud]"), std::string::npos) << out;
  EXPECT_NE(out.find("an ordinary record"), std::string::npos) << out;
  // The file adds target and level to the text: `error_line` keeps the level it was given, while
  // lines from the stream are recorded as info.
  for (const char* line : {"[app_lib::core::plugins][warning] [Plugins] Invalid manifest in /p: x", "[app_lib::cloud][info] [Cloud] one",
                           "[app_lib::cloud][info] [Cloud] two", "an ordinary record"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("before the facility"), std::string::npos);
}

}  // namespace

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

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogLineStream, EachFinishedLineIsOneRecordOfItsTarget) {
  const auto folder = std::filesystem::temp_directory_path() / ("tavro_log_stream_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  { tavro::runtime::LogLineStream("app_lib::early") << "before the facility\n"; }
  tavro::runtime::install_log_facility(folder);
  {
    tavro::runtime::LogLineStream out("app_lib::sign_in");
    out << "[Auth] first " << 42 << "\n" << "[Auth] second\n" << "\n" << "[Auth] unfinished";
  }
  const std::string log = read_file(folder / "tavro.log");
  std::filesystem::remove_all(folder);

  EXPECT_EQ(log.find("before the facility"), std::string::npos);
  std::istringstream lines(log);
  std::vector<std::string> records;
  for (std::string line; std::getline(lines, line);) records.push_back(line);
  ASSERT_EQ(records.size(), 3u) << log;
  const char* wanted[] = {"[Auth] first 42", "[Auth] second", "[Auth] unfinished"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_NE(records[i].find("app_lib::sign_in"), std::string::npos) << records[i];
    EXPECT_EQ(records[i].substr(records[i].size() - std::string(wanted[i]).size()), wanted[i]) << records[i];
  }
}

}  // namespace

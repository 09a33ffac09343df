#include "commands/media/media_commands.h"
#include "shell/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavro;

TEST(MediaRegistration, EveryMediaCommandRunsOnTheBlockingPool) {
  shell::CommandTable table;
  media::register_media_commands(table);
  std::vector<std::string> expected = {"detect_hw_encoding", "get_media_info", "probe_media_duration_seconds"};
  auto names = table.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  for (const auto& name : expected) EXPECT_EQ(table.find(name)->mode, shell::CommandMode::AsyncBlocking) << name;
}

/*
 * Registers the media commands in a fresh command table and checks the exact set of names, and
 * that each listed command has the AsyncBlocking mode.
 */
#include "commands/media/media_commands.h"
#include "commands/surface/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavro;

TEST(MediaRegistration, EveryMediaCommandRunsOnTheBlockingPool) {
  surface::CommandTable table;
  media::register_media_commands(table);
  std::vector<std::string> expected = {"cap_output_fps", "convert_gif_to_video", "detect_alpha_channel", "detect_hw_encoding", "download_media_from_url", "encode_to_gif", "extract_alpha_channel", "extract_and_concat_segments", "extract_preview_clip", "extract_preview_frame", "extract_processed_preview_frame", "generate_thumbnail", "get_media_info", "loop_to_duration", "merge_alpha_channel", "probe_media_duration_seconds", "run_pass_resize"};
  auto names = table.names();
  // Whole vectors are compared, so the table's names are sorted first and `expected` must stay in
  // alphabetical order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  for (const auto& name : expected) EXPECT_EQ(table.find(name)->mode, surface::CommandMode::AsyncBlocking) << name;
}

// Every command the page may call with a path names the kind of file access it asks in the one
// table beside the command registry (app/command_access.cpp): a command whose arguments in the
// page's typed table (renderer/bridge/commandTable.ts) carry a path, a folder, a file name or a
// link, or a record that holds them, fails here until it has a row; and every row names a command
// that exists.
#include "app/command_access.h"
#include "app/command_registry.h"
#include "page_command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace tavro {
namespace {

// Whether an entry's arguments name a path: a member whose name speaks of a path, a folder, a
// file, a root or a link, or a record type that carries such members.
bool takes_a_path(const std::string& entry) {
  const std::string args = entry.substr(0, entry.find("answer:"));
  static const std::regex path_member(R"(\b(\w*(path|Path|dir|Dir|folder|Folder|file|File|root|Root|url|Url)\w*|from|to|projects|paths)\??:)");
  static const std::regex path_record(R"(\b(JobCommand|StudioPlan|RunStudioPlanRequest|RenderStudioPreviewRequest|ResumeJoinPiece)\b|options: Record)");
  return std::regex_search(args, path_member) || std::regex_search(args, path_record) || entry.rfind("JobCommand", 0) == 0;
}

TEST(CommandAccessTable, EveryCommandWithAPathNamesItsKind) {
  const std::string source = page_table::source();
  auto entries = page_table::interface_entries(source, "BackendCommands");
  ASSERT_GT(entries.size(), 100u) << "no BackendCommands interface in " << TAVRO_PAGE_COMMAND_TABLE;
  for (auto& [name, text] : page_table::interface_entries(source, "ShellPluginCommands")) entries[name] = text;

  std::set<std::string> rows;
  for (const auto& row : app::command_access_table()) rows.insert(std::string(row.command));
  std::string missing;
  std::size_t with_paths = 0;
  for (const auto& [name, text] : entries) {
    if (!takes_a_path(text)) continue;
    ++with_paths;
    if (!rows.count(name)) missing += name + "\n";
  }
  EXPECT_EQ(missing, "") << "commands that take a path without a kind of access in app/command_access.cpp";
  // The detection itself: the families that take paths are all seen.
  for (const char* name : {"run_upscaling", "run_studio_plan", "install_plugin", "r2_stream_get_presigned", "write_json_file",
                           "copy_file_to_checkpoint", "import_custom_model", "cap_output_fps", "plugin:fs|remove"})
    EXPECT_TRUE(takes_a_path(entries[name])) << name;
  EXPECT_FALSE(takes_a_path(entries["close_window"]));
  EXPECT_GT(with_paths, 50u);
}

TEST(CommandAccessTable, EveryRowNamesARegisteredCommand) {
  std::set<std::string> known;
  for (auto& name : app::build_command_table().names()) known.insert(name);
  std::string unknown;
  for (const auto& row : app::command_access_table()) {
    const std::string name(row.command);
    if (name.rfind("plugin:", 0) != 0 && !known.count(name)) unknown += name + "\n";
  }
  EXPECT_EQ(unknown, "");
}

}  // namespace
}  // namespace tavro

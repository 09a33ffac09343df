// The page's typed command table (renderer/bridge/commandTable.ts) names exactly the commands
// that this build registers, and every desktop-shell command it names is one the page may call.
#include "app/command_registry.h"
#include "config/command_permissions.h"
#include "page_command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tavro {
namespace {

// The members of `export interface <name> {` ... `}`.
std::set<std::string> interface_members(const std::string& source, const std::string& name) {
  // The entry text is dropped and only the keys stay. An interface that is not found gives an
  // empty set, not an error, so both tests assert non-empty first.
  std::set<std::string> names;
  for (const auto& [member, entry] : page_table::interface_entries(source, name)) names.insert(member);
  return names;
}

// Comparing this text with "" makes a failed check print the offending names themselves, sorted
// because std::set iterates in order.
std::string one_per_line(const std::set<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += n + "\n";
  return text;
}

TEST(PageCommandTable, NamesExactlyTheRegisteredCommands) {
  const std::set<std::string> typed = interface_members(page_table::source(), "BackendCommands");
  ASSERT_FALSE(typed.empty()) << "no BackendCommands interface in " << TAVRO_PAGE_COMMAND_TABLE;
  std::set<std::string> registered;
  for (auto& name : app::build_command_table().names()) registered.insert(name);

  // The two differences are kept apart so a failure tells which side to change: with a and b
  // registered and b and c typed, untyped holds a and unknown holds c.
  std::set<std::string> untyped, unknown;
  for (const auto& n : registered)
    if (!typed.count(n)) untyped.insert(n);
  for (const auto& n : typed)
    if (!registered.count(n)) unknown.insert(n);
  EXPECT_EQ(one_per_line(untyped), "") << "registered commands missing from the page's table";
  EXPECT_EQ(one_per_line(unknown), "") << "commands in the page's table that nothing registers";
}

TEST(PageCommandTable, ShellCommandsItNamesAreGrantedToTheMainWindow) {
  const std::set<std::string> typed = interface_members(page_table::source(), "ShellPluginCommands");
  // Without this stop an empty set would skip the loop below, leave refused empty and pass with
  // nothing checked.
  ASSERT_FALSE(typed.empty()) << "no ShellPluginCommands interface in " << TAVRO_PAGE_COMMAND_TABLE;
  const auto permissions = config::build_command_permissions();
  std::set<std::string> refused;
  for (const auto& name : typed)
    if (!config::admit(permissions, name, config::CallerInfo{"main", true}).allowed) refused.insert(name);
  EXPECT_EQ(one_per_line(refused), "");
}

}  // namespace
}  // namespace tavro

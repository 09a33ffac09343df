#include "app/command_registry.h"

#include "app/shell_commands.h"

namespace tavro::app {

shell::CommandTable build_command_table() {
  shell::CommandTable table;
  register_shell_commands(table);
  return table;
}

}  // namespace tavro::app

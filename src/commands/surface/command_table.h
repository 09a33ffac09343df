// The fixed table of application commands: names matched exactly, each with its mode.
#pragma once

#include "commands/surface/app_handle.h"
#include "commands/surface/command_args.h"
#include "commands/surface/command_call.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavro::surface {

enum class CommandMode {
  SyncInline,     // decoded and answered by the dispatcher on the delivering thread
  Sync,           // answered by its wrapper on the delivering thread
  Async,          // moved into a task on the runtime's workers
  AsyncBlocking,  // moved into a task on the blocking pool (bodies that wait on programs or files)
};

using CommandHandler = std::function<void(CommandCall& call, const AppHandle& app)>;

struct CommandEntry {
  CommandMode mode;
  CommandHandler handler;
};

class CommandTable {
 public:
  // Adds a command; a second entry under the same name is a programming error and throws.
  void add(std::string name, CommandMode mode, CommandHandler handler);
  const CommandEntry* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, CommandEntry> entries_;
};

// Handler for a body that answers a value: decodes through CommandArgs, resolves with the value,
// rejects with an argument error's or a CommandError's text.
using ValueBody = std::function<Json(const CommandArgs& args, const AppHandle& app)>;
CommandHandler value_command(ValueBody body);

}  // namespace tavro::surface

/*
 * Maps command names to handlers and adapts value-returning bodies into handlers that answer
 * through the call's resolver.
 */
#include "commands/surface/command_table.h"

#include <stdexcept>

namespace tavro::surface {

void CommandTable::add(std::string name, CommandMode mode, CommandHandler handler) {
  // Checked first because emplace would silently keep the earlier handler.
  if (entries_.count(name)) throw std::logic_error("command registered twice: " + name);
  entries_.emplace(std::move(name), CommandEntry{mode, std::move(handler)});
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(std::string(name));
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : entries_) out.push_back(name);
  return out;
}

CommandHandler value_command(ValueBody body) {
  // If resolve itself throws after marking the call answered, the reject below is ignored, so no
  // second answer goes out.
  return [body = std::move(body)](CommandCall& call, const AppHandle& app) {
    try {
      CommandArgs args(call);
      call.resolver->resolve(body(args, app));
    } catch (const std::exception& e) {
      call.resolver->reject(e.what());
    }
  };
}

}  // namespace tavro::surface

// The one door from the page to the application's commands: exact name match, then the
// command's mode decides where it runs.
#pragma once

#include "commands/surface/command_table.h"

namespace tavro::app {

// Answers false, leaving the call unanswered, when the name is not in the table. Synchronous
// commands are answered before the return; asynchronous ones are moved into a task.
bool dispatch_command(const surface::CommandTable& table, surface::CommandCall& call, const surface::AppHandle& app);

// Runs the call only when its command is answered inline by the dispatcher (SyncInline); answers
// false, leaving the call untouched, for every other name.
bool dispatch_inline_command(const surface::CommandTable& table, surface::CommandCall& call, const surface::AppHandle& app);

}  // namespace tavro::app

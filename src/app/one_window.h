// One window per profile. The start that holds the profile's lock opens the instance door in the
// profile's folder while its window runs; a later start on the profile touches none of its files,
// asks it through the door to bring its window forward, and tells the user when it does not answer.
#pragma once

#include "commands/surface/app_handle.h"
#include "platform/instance_door.h"

#include <filesystem>

namespace tavro::app {

// Serves the door on a thread of the runtime until the exit path closes it.
void serve_instance_door(platform::InstanceDoor& door, const surface::AppHandle& app);

// A start that found the profile's lock held: says so on standard error and, for a window start,
// brings the running window forward or, when it does not answer, shows the message in a dialog.
// Answers the exit status, 1.
int refuse_second_start(const std::filesystem::path& profile, bool window, int& argc, char**& argv);

}  // namespace tavro::app

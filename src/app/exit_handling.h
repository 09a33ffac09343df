// What runs once when the application is asked to exit, before the event loop ends.
#pragma once

#include <functional>

namespace tavro::app {

// Registers a step of the exit path (children, warm runners, partial outputs, presence ...).
void add_exit_step(std::function<void()> step);
// Runs every registered step once per process, in registration order; later calls do nothing.
void run_exit_steps();

}  // namespace tavro::app

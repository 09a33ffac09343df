// The steps that run once the shell is ready and before it handles any call.
#pragma once

#include "commands/surface/app_handle.h"

namespace tavro::app {

void setup_app(const surface::AppHandle& app);

// The page's stop request: ends this application's child processes and tells the page how it went
// with "queue-processing-stopped".
void on_stop_queue_processing(const surface::AppHandle& app);

// The exit clean-up, run once by the exit path.
void kill_child_processes_on_exit(const surface::AppHandle& app);

}  // namespace tavro::app
